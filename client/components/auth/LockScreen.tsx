import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { toast } from 'sonner';
import { useAuth } from '../../lib/auth/auth-context';
import { formatLockoutRemaining } from '../../lib/auth/lockout';
import type { RecentUser } from '../../lib/auth/session';
import { useCore } from '../../lib/core';
import { cn } from '../../lib/ui/cn';
import { isTouchDevice } from '../../lib/ui/pointer';
import { Button, ConfirmDialog, PinBoxes, PIN_LENGTH } from '../ui';
import { AuthCardShell } from './AuthCardShell';
import { PinPad } from './PinPad';
import { initialsOf, UserSelection } from './UserSelection';

const SUBMIT_PAUSE_MS = 75;
const SHAKE_MS = 500;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The PIN entry for a remembered user over a locked till, or the tiles to choose one. */
export function LockScreen({
  recentUsers,
  onRemoveRecentUser,
  onLoginAsOther,
  onSetUpNewDevice,
  onUnlockSuccess,
  defaultUser,
}: {
  recentUsers: RecentUser[];
  onRemoveRecentUser?: (user: RecentUser) => void;
  onLoginAsOther: () => void;
  onSetUpNewDevice?: () => void;
  onUnlockSuccess?: () => void;
  defaultUser?: RecentUser | null;
}) {
  const { login } = useAuth();
  const core = useCore();
  const navigate = useNavigate();
  const [selected, setSelected] = useState<RecentUser | null>(defaultUser ?? null);
  const [pin, setPin] = useState('');
  const [busy, setBusy] = useState(false);
  const [wrong, setWrong] = useState(false);
  const [shaking, setShaking] = useState(false);
  const [lockedUntil, setLockedUntil] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [forgotOpen, setForgotOpen] = useState(false);
  const busyRef = useRef(false);
  const pinField = useRef<HTMLDivElement>(null);
  // Counts refused PINs: each one gives the first box the focus back once the boxes take input
  // again (they lose it while disabled during the check), so the right PIN can be typed at once.
  const [refused, setRefused] = useState(0);
  const touch = isTouchDevice();

  const identifier = selected?.username ?? '';
  const remaining = lockedUntil === null ? 0 : lockedUntil - now;
  const lockedOut = remaining > 0;

  async function readLockout(): Promise<boolean> {
    if (!identifier) return false;
    try {
      const state = await core.call('checkLoginLockout', [identifier]);
      setNow(Date.now());
      setLockedUntil(state.locked ? Date.now() + state.remainingMs : null);
      return state.locked;
    } catch {
      return false;
    }
  }

  useEffect(() => {
    setLockedUntil(null);
    if (identifier) void readLockout();
  }, [identifier]);

  // The countdown refreshes every second until the lock ends.
  useEffect(() => {
    if (lockedUntil === null) return;
    const timer = setInterval(() => {
      const current = Date.now();
      setNow(current);
      if (current >= lockedUntil) setLockedUntil(null);
    }, 1000);
    return () => clearInterval(timer);
  }, [lockedUntil]);

  useEffect(() => {
    if (refused === 0 || busy || lockedOut || touch) return;
    pinField.current?.querySelector<HTMLInputElement>('input')?.focus();
  }, [refused, busy, lockedOut, touch]);

  function shake() {
    setShaking(true);
    setTimeout(() => setShaking(false), SHAKE_MS);
  }

  async function submit(value: string) {
    if (busyRef.current || lockedOut || !selected) return;
    busyRef.current = true;
    setBusy(true);
    setWrong(false);
    try {
      await sleep(SUBMIT_PAUSE_MS);
      const ok = await login(identifier, value);
      if (ok) {
        toast.success(`Welcome back, ${selected.first_name || selected.username}!`);
        if (onUnlockSuccess) onUnlockSuccess();
        else navigate('/dashboard');
        return;
      }
      setPin('');
      setWrong(true);
      setRefused((n) => n + 1);
      shake();
      if (!(await readLockout())) toast.error('Invalid PIN. Please try again.');
    } catch (error) {
      setPin('');
      setRefused((n) => n + 1);
      if (!(await readLockout())) toast.error(error instanceof Error && error.message ? error.message : 'Login failed. Please try again.');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }

  function change(value: string) {
    const digits = value.replace(/\D/g, '').slice(0, PIN_LENGTH);
    setPin(digits);
    if (digits.length === PIN_LENGTH) void submit(digits);
  }

  if (!selected) {
    return (
      <AuthCardShell variant="overlay">
        <UserSelection
          recentUsers={recentUsers}
          onSelect={(user) => {
            setSelected(user);
            setPin('');
            setWrong(false);
          }}
          onRemove={onRemoveRecentUser}
          onLoginAsOther={onLoginAsOther}
          onSetUpNewDevice={onSetUpNewDevice}
        />
      </AuthCardShell>
    );
  }

  return (
    <AuthCardShell
      variant="overlay"
      icon={
        <span className="flex size-16 items-center justify-center rounded-full bg-primary text-2xl font-semibold text-primary-foreground">
          {initialsOf(selected)}
        </span>
      }
      header={
        <div>
          <h1 className="text-2xl font-semibold">Welcome back, {selected.first_name || selected.username}</h1>
          <p className="text-sm text-muted-foreground">Enter your PIN to unlock</p>
        </div>
      }
    >
      <div className="flex flex-col gap-4">
        {lockedOut && (
          <p role="alert" className="rounded-xl bg-destructive/10 p-3 text-center text-sm text-destructive">
            Too many attempts. Try again in {formatLockoutRemaining(remaining)}.
          </p>
        )}
        <div ref={pinField} className={cn(shaking && 'tv-shake')} data-shaking={shaking || undefined}>
          {touch ? (
            <div className="flex flex-col gap-4">
              <PinBoxes value={pin} onChange={() => undefined} disabled label="PIN" />
              <PinPad value={pin} onChange={change} disabled={busy || lockedOut} />
            </div>
          ) : (
            <PinBoxes value={pin} onChange={change} disabled={busy || lockedOut} autoFocus label="PIN" />
          )}
        </div>
        {busy && <p className="text-center text-sm text-muted-foreground">Verifying...</p>}
        {wrong && !busy && !lockedOut && <p className="text-center text-sm text-destructive">Incorrect PIN. Please try again.</p>}
        <div className="flex items-center justify-between">
          <Button variant="ghost" onClick={() => setSelected(null)}>
            Back
          </Button>
          <Button variant="ghost" onClick={() => setForgotOpen(true)}>
            Forgot PIN?
          </Button>
        </div>
      </div>
      <ConfirmDialog
        open={forgotOpen}
        onOpenChange={setForgotOpen}
        title="Forgot your PIN?"
        description={
          <>
            <span className="block">
              A PIN can only be reset by an admin on this store — it is stored hashed on the device and can't be recovered or emailed.
            </span>
            <span className="mt-2 block">
              Ask an admin to open Settings → Staff, edit your account and set a new PIN. They can do it on this device, offline.
            </span>
          </>
        }
        confirmLabel="Got it"
        hideCancel
        variant="default"
        onConfirm={() => setForgotOpen(false)}
      />
    </AuthCardShell>
  );
}
