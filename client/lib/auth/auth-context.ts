import { createContext, useContext } from 'react';
import type { HeldPermissions, PermissionGroupAnswer } from '../core/operations';
import type { StoredUser } from '../storage/keys';
import type { CloudLinkResult } from './cloud-link';

export interface ChangePinResult {
  success: boolean;
  message: string;
}

export interface AuthContextValue {
  user: StoredUser | null;
  isHydrated: boolean;
  login(identifier: string, pin?: string): Promise<boolean>;
  loginFromHandoff(user: StoredUser): Promise<boolean>;
  logout(): Promise<void>;
  isAuthenticated: boolean;
  isAdmin: boolean;
  canManageStockBatch: boolean;
  canProcessSales: boolean;
  canViewAllActivity: boolean;
  permissionGroup: PermissionGroupAnswer | null;
  changePin(currentPin: string, newPin: string): Promise<ChangePinResult>;
  verifyPin(pin: string): Promise<boolean>;
  linkCloudAccount(email: string, password: string): Promise<CloudLinkResult>;
  linkWithRelinkCode(code: string): Promise<CloudLinkResult>;
  isCloudLinked: boolean;
  isImpersonating: boolean;
  isInspecting: boolean;
  /**
   * The keys the core computed for the signed-in user; null until its answer is in. `settled`
   * is false while they come from the role alone, before the user's group has been read: checks
   * may fail on them then, but a guard that refuses must wait.
   */
  held: (HeldPermissions & { userId: string; settled: boolean }) | null;
}

export const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within an AuthProvider');
  return value;
}
