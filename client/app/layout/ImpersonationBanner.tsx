import { clearToken } from '../../lib/api/token';
import { WEB_APP_URL } from '../../lib/constants/app';
import { readKey, removeKey, STORAGE_KEYS } from '../../lib/storage/keys';

/** Shown while a support session acts as a store user. */
export function ImpersonationBanner() {
  if (readKey(STORAGE_KEYS.impersonatorReturnCode) === null) return null;
  function end() {
    removeKey(STORAGE_KEYS.impersonatorReturnCode);
    removeKey(STORAGE_KEYS.impersonatedUser);
    clearToken();
    globalThis.location.href = `${WEB_APP_URL}/admin`;
  }
  return (
    <div id="impersonation-banner" className="flex items-center justify-between gap-3 bg-violet-700 px-4 py-2 text-sm text-white">
      <span className="font-semibold">Impersonation Mode</span>
      <button type="button" onClick={end} className="rounded-md bg-white/15 px-3 py-1 font-medium hover:bg-white/25">
        End Session
      </button>
    </div>
  );
}
