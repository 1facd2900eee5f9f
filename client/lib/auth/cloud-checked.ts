// The one sign-in without a PIN: right after set-up checked the cloud password of an e-mail
// and downloaded that account, its owner is signed in once. It is not on the `useAuth` value,
// so no screen can call it, and it works only for the e-mail this page life just checked.
import type { CoreClient } from '../core';
import type { UserCandidate } from '../core/operations';

interface CheckedAccount {
  email: string;
  cloudUserId: string;
}

export interface CloudCheckedSignIn {
  core: CoreClient;
  signIn(candidate: UserCandidate, email: string): Promise<void>;
}

let checked: CheckedAccount | null = null;
let signInTarget: CloudCheckedSignIn | null = null;

const normalised = (email: string) => email.trim().toLowerCase();

/** The provider hands over how a session is established (null on unmount). */
export function installCloudCheckedSignIn(target: CloudCheckedSignIn | null): void {
  signInTarget = target;
}

/** Set-up records the account whose password the cloud just accepted. */
export function noteCloudPasswordChecked(email: string, cloudUserId: string): void {
  checked = { email: normalised(email), cloudUserId };
}

export function forgetCloudPasswordCheck(): void {
  checked = null;
}

/**
 * Signs in the local user of the checked e-mail: the one with the cloud user's id, else the
 * first candidate. Works once; false when nothing was checked for this e-mail or no local user holds it.
 */
export async function loginAfterCloudCheck(email: string): Promise<boolean> {
  const account = checked;
  const target = signInTarget;
  const typed = normalised(email);
  if (!account || !target || account.email !== typed) return false;
  checked = null;
  const candidates = await target.core.call('getUsersByUsernameOrEmail', [typed]);
  const chosen = candidates.find((candidate) => String(candidate.id) === account.cloudUserId) ?? candidates[0];
  if (!chosen) return false;
  await target.signIn(chosen, typed);
  return true;
}
