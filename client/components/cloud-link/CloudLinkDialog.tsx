// Links this till to a cloud account from the settings: the owner's e-mail and password, or
// a one-time re-link code the owner issued on another device.
import { useContext, useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';
import { useAuth } from '../../lib/auth/auth-context';
import { normaliseRelinkCode } from '../../lib/auth/cloud-link';
import { WEB_APP_URL } from '../../lib/constants/app';
import { StoreContext } from '../../lib/store/store-context';
import { Button, Input, ResponsiveModal } from '../ui';

export const RELINK_CODE_LENGTH = 8;

export function CloudLinkDialog({
  open,
  onOpenChange,
  onSuccess,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSuccess?: () => void;
}) {
  const { linkCloudAccount, linkWithRelinkCode } = useAuth();
  const profileEmail = useContext(StoreContext)?.storeProfile?.email;
  const storeEmail = typeof profileEmail === 'string' && profileEmail ? profileEmail : null;
  const [codeMode, setCodeMode] = useState(false);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [codeError, setCodeError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (open && !email && storeEmail) setEmail(storeEmail.toLowerCase());
    // Only when the dialog opens: a field the user emptied stays empty.
  }, [open]);

  function clearFields() {
    setEmail('');
    setPassword('');
    setCode('');
    setCodeError(null);
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    if (codeMode) {
      if (normaliseRelinkCode(code).length !== RELINK_CODE_LENGTH) {
        setCodeError('Enter the 8-character code from the owner');
        return;
      }
    } else if (!email.trim() || !password) {
      toast.error('Please enter both email and password');
      return;
    }
    setBusy(true);
    setCodeError(null);
    try {
      const result = codeMode ? await linkWithRelinkCode(normaliseRelinkCode(code)) : await linkCloudAccount(email, password);
      if (result.success) {
        toast.success(result.message);
        clearFields();
        onOpenChange(false);
        onSuccess?.();
      } else {
        toast.error(result.message);
        if (codeMode) setCodeError(result.message);
      }
    } catch {
      toast.error('An unexpected error occurred');
    } finally {
      setBusy(false);
    }
  }

  const differs = !codeMode && storeEmail !== null && email.trim() !== '' && email.trim().toLowerCase() !== storeEmail.toLowerCase();

  return (
    <ResponsiveModal
      open={open}
      onOpenChange={onOpenChange}
      title="Link Tavimor Cloud"
      description={
        codeMode
          ? 'Enter the re-link code the store owner generated in Settings > Security > Sessions & Devices.'
          : 'Enter your online account credentials to enable automatic cloud backup and synchronization.'
      }
    >
      <form id="cloud-link-form" className="grid gap-4 px-6 pb-6" onSubmit={submit} noValidate>
        {codeMode ? (
          <div className="grid gap-1.5">
            <label htmlFor="relink-code" className="text-sm font-medium">
              Re-link Code
            </label>
            <Input
              id="relink-code"
              value={code}
              maxLength={12}
              autoComplete="off"
              placeholder="7KQ2M9XD"
              className="font-mono uppercase tracking-widest"
              aria-invalid={codeError !== null}
              aria-describedby="relink-code-hint"
              onChange={(event) => {
                setCode(event.target.value);
                setCodeError(null);
              }}
            />
            {codeError ? (
              <p role="alert" className="text-sm text-destructive">
                {codeError}
              </p>
            ) : null}
            <p id="relink-code-hint" className="text-xs text-muted-foreground">
              Single use and valid for 15 minutes. The owner generates it in the Tavimor app, under Settings &gt; Account &gt; Sessions
              &amp; Devices, on any linked device.
            </p>
          </div>
        ) : (
          <>
            <div className="grid gap-1.5">
              <label htmlFor="cloud-email" className="text-sm font-medium">
                Cloud Email
              </label>
              <Input
                id="cloud-email"
                type="email"
                autoComplete="email"
                value={email}
                onChange={(event) => setEmail(event.target.value.toLowerCase())}
              />
            </div>
            {differs ? (
              <p role="status" className="rounded-lg border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900">
                Warning: You are linking an email that differs from your store profile ({storeEmail}). Syncing to a different cloud
                account could overwrite data if the accounts belong to different stores.
              </p>
            ) : null}
            <div className="grid gap-1.5">
              <label htmlFor="cloud-password" className="text-sm font-medium">
                Cloud Password
              </label>
              <Input
                id="cloud-password"
                type="password"
                autoComplete="current-password"
                value={password}
                onChange={(event) => setPassword(event.target.value)}
              />
            </div>
            <button
              type="button"
              className="text-left text-sm text-primary underline-offset-4 hover:underline"
              onClick={() => window.open(`${WEB_APP_URL}/register`, '_blank', 'noopener,noreferrer')}
            >
              Don&apos;t have a web dashboard account yet? Create one here
            </button>
          </>
        )}
        <button
          type="button"
          className="text-left text-sm text-primary underline-offset-4 hover:underline"
          onClick={() => {
            setCodeMode(!codeMode);
            setCodeError(null);
          }}
        >
          {codeMode ? 'Use email and password instead' : 'Have a re-link code?'}
        </button>
        <div className="flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">
          <Button type="button" variant="outline" onClick={() => onOpenChange(false)} disabled={busy}>
            Cancel
          </Button>
          <Button type="submit" disabled={busy}>
            {busy ? 'Connecting...' : codeMode ? 'Re-link Till' : 'Link Account'}
          </Button>
        </div>
      </form>
    </ResponsiveModal>
  );
}
