// The username-and-PIN form. A complete e-mail that no local user holds switches the PIN
// slots to a password field, checked 400 ms after typing stops.
import { Loader2 } from 'lucide-react';
import { useEffect, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { toast } from 'sonner';
import { Button, Input, PinBoxes, PIN_LENGTH } from '../../components/ui';
import { useAuth } from '../../lib/auth/auth-context';
import { looksLikeCompleteEmail } from '../../lib/auth/email';
import { useCore } from '../../lib/core';
import { cn } from '../../lib/ui/cn';

export const CODE_MODE_DELAY_MS = 400;
const SHAKE_MS = 500;

/** "Authorize Entry" needs exactly four digits, or at least four characters in code mode. */
export function canAuthorize(pin: string, codeMode: boolean, busy: boolean): boolean {
  return !busy && (codeMode ? pin.length >= PIN_LENGTH : pin.length === PIN_LENGTH);
}

export function LoginForm({
  newCredentials,
  onCreateAccount,
  onCloudSetup,
}: {
  newCredentials: boolean;
  onCreateAccount(): void;
  onCloudSetup(): void;
}) {
  const { login, isInspecting } = useAuth();
  const core = useCore();
  const navigate = useNavigate();
  const [identifier, setIdentifier] = useState('');
  const [pin, setPin] = useState('');
  const [codeMode, setCodeMode] = useState(false);
  const [busy, setBusy] = useState(false);
  const [shaking, setShaking] = useState(false);

  useEffect(() => {
    const typed = identifier.trim();
    if (!looksLikeCompleteEmail(typed)) {
      setCodeMode(false);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      void core
        .call('getUsersByUsernameOrEmail', [typed])
        .then((users) => current && setCodeMode(users.length === 0))
        .catch(() => current && setCodeMode(false));
    }, CODE_MODE_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [core, identifier]);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!canAuthorize(pin, codeMode, busy)) return;
    setBusy(true);
    try {
      if (await login(identifier.trim().toLowerCase(), pin)) {
        toast.success('Welcome back!');
        navigate(isInspecting ? '/inspect' : '/dashboard', { replace: true });
        return;
      }
      setPin('');
      setShaking(true);
      setTimeout(() => setShaking(false), SHAKE_MS);
      toast.error('Invalid credentials. Please try again.');
    } catch (error) {
      setPin('');
      toast.error(error instanceof Error && error.message ? error.message : 'Login failed. Database might not be initialized.');
    } finally {
      setBusy(false);
    }
  }

  return (
    <form onSubmit={submit} className="grid gap-4" id="login-form">
      <div className="text-center">
        <h2 className="text-2xl font-semibold tracking-tight">Sign In</h2>
        <p className="mt-1 text-sm text-muted-foreground">Enter your details below to continue</p>
      </div>
      <div className="grid gap-1.5">
        <label htmlFor="login-identifier" className="text-sm font-medium">
          Username or Email
        </label>
        <Input
          id="login-identifier"
          autoComplete="username"
          autoFocus
          placeholder="admin"
          value={identifier}
          onChange={(event) => setIdentifier(event.target.value.toLowerCase())}
        />
      </div>
      <div className={cn('grid gap-1.5', shaking && 'tv-shake')} data-shaking={shaking || undefined}>
        {codeMode ? (
          <>
            <label htmlFor="login-code" className="text-sm font-medium">
              PIN or Access code
            </label>
            <Input
              id="login-code"
              type="password"
              autoComplete="current-password"
              placeholder="PIN, password, or 12-digit code"
              value={pin}
              onChange={(event) => setPin(event.target.value)}
            />
          </>
        ) : (
          <>
            <span className="text-sm font-medium">PIN</span>
            <PinBoxes value={pin} onChange={setPin} disabled={busy} />
          </>
        )}
      </div>
      <Button type="submit" size="lg" disabled={!canAuthorize(pin, codeMode, busy)} id="authorize-entry">
        {busy ? <Loader2 className="size-4 animate-spin" /> : null}
        Authorize Entry
      </Button>
      {newCredentials ? (
        <Button type="button" variant="ghost" onClick={() => navigate('/dashboard')}>
          Cancel
        </Button>
      ) : (
        <div className="flex justify-between text-sm">
          <button type="button" className="font-medium text-primary underline-offset-4 hover:underline" onClick={onCreateAccount}>
            Create account
          </button>
          <button type="button" className="font-medium text-primary underline-offset-4 hover:underline" onClick={onCloudSetup}>
            Cloud Setup
          </button>
        </div>
      )}
    </form>
  );
}
