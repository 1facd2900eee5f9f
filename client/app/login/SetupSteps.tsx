// The set-up wizard's steps. Each step is a form or a choice; the work is the set-up flow's.
import { Cloud, DatabaseBackup, HardDriveUpload, Loader2, Lock, Store } from 'lucide-react';
import { useRef, useState, type FormEvent, type ReactNode } from 'react';
import { toast } from 'sonner';
import { Button, Input, PinBoxes } from '../../components/ui';
import type { CloudStore } from '../../lib/api/types';
import { checkRegisterForm, type RegisterForm, type SetupFlow, type SetupStep } from '../../lib/auth/setup-flow';
import { APP_NAME } from '../../lib/constants/app';

export const STORE_TYPES = [
  { value: 'pharmacy', label: 'Pharmacy' },
  { value: 'supermarket', label: 'Supermarket' },
  { value: 'grocery', label: 'Grocery' },
  { value: 'general', label: 'General Store' },
] as const;

function StepTitle({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <div className="mb-6 text-center">
      <h2 className="text-2xl font-semibold tracking-tight">{title}</h2>
      <p className="mt-1 text-sm text-muted-foreground">{subtitle}</p>
    </div>
  );
}

function Field({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="grid gap-1.5">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {children}
    </div>
  );
}

function LinkButton({ children, onClick, id }: { children: ReactNode; onClick(): void; id?: string }) {
  return (
    <button id={id} type="button" className="text-sm font-medium text-primary underline-offset-4 hover:underline" onClick={onClick}>
      {children}
    </button>
  );
}

export function WelcomeStep({ go }: { go(step: SetupStep): void }) {
  const choices = [
    { step: 'register' as const, icon: <Store className="size-5" />, title: 'Set Up New Business', text: 'Create your Tavimor cloud account and store. Requires internet.' },
    { step: 'cloud' as const, icon: <Cloud className="size-5" />, title: 'Sign In to Existing Account', text: 'Already have a Tavimor account? Pull your data from the cloud.' },
    { step: 'backup' as const, icon: <DatabaseBackup className="size-5" />, title: 'Restore from Backup', text: 'Upload a .tvr manual backup file to restore your database.' },
  ];
  return (
    <div>
      <StepTitle title={`Welcome to ${APP_NAME}`} subtitle="How would you like to get started?" />
      <div className="grid gap-3">
        {choices.map((choice) => (
          <button
            key={choice.step}
            id={`setup-choice-${choice.step}`}
            type="button"
            onClick={() => go(choice.step)}
            className="flex items-start gap-3 rounded-2xl border border-border p-4 text-left transition hover:border-primary hover:bg-muted/50 focus-visible:outline-2 focus-visible:outline-primary"
          >
            <span className="mt-0.5 rounded-xl bg-primary/10 p-2 text-primary">{choice.icon}</span>
            <span>
              <span className="block font-medium">{choice.title}</span>
              <span className="block text-sm text-muted-foreground">{choice.text}</span>
            </span>
          </button>
        ))}
      </div>
    </div>
  );
}

const EMPTY_REGISTER: RegisterForm = {
  storeName: '', storeType: 'pharmacy', email: '', phone: '', password: '', confirmPassword: '', firstName: '', lastName: '', username: '', pin: '',
};

export function RegisterStep({
  flow,
  localMasterStores,
}: {
  flow: SetupFlow;
  /** Set in local-master mode: the stores the download found. */
  localMasterStores: Array<{ id: string; name: string | null }> | null;
}) {
  const localMaster = localMasterStores !== null;
  const [fields, setFields] = useState<RegisterForm>(EMPTY_REGISTER);
  const [shopId, setShopId] = useState<string | null>(null);
  const [passwordError, setPasswordError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const set = (key: keyof RegisterForm) => (value: string) => setFields((current) => ({ ...current, [key]: value }));

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const refusal = checkRegisterForm(fields, localMaster);
    setPasswordError(refusal.passwordError ?? null);
    if (refusal.toast) toast.error(refusal.toast);
    if (refusal.toast || refusal.passwordError) return;
    setBusy(true);
    try {
      if (localMaster) {
        await flow.completeLocalMaster({ ...fields, existingStoreId: shopId });
      } else {
        await flow.registerNewBusiness(fields);
      }
    } finally {
      // The secrets leave the form with the flow.
      setFields((current) => ({ ...current, pin: '', password: '', confirmPassword: '' }));
      setBusy(false);
    }
  }

  return (
    <form onSubmit={submit} className="grid gap-4" id="register-form">
      {localMaster ? (
        <StepTitle title="Cloud Setup" subtitle="Account linked! Now create your local master login." />
      ) : (
        <StepTitle title="Create Your Business" subtitle="Requires internet. Creates your Tavimor cloud account and store" />
      )}
      {localMaster && localMasterStores.length > 0 ? (
        <Field id="assign-shop" label="Assign to Shop">
          <select
            id="assign-shop"
            className="h-10 rounded-md border border-input bg-card px-3 text-sm"
            value={shopId ?? ''}
            onChange={(event) => {
              const chosen = localMasterStores.find((store) => store.id === event.target.value);
              setShopId(chosen ? chosen.id : null);
              set('storeName')(chosen ? (chosen.name ?? '') : '');
            }}
          >
            <option value="">+ Create New Shop Profile</option>
            {localMasterStores.map((store) => (
              <option key={store.id} value={store.id}>
                Use Existing: {store.name}
              </option>
            ))}
          </select>
        </Field>
      ) : null}
      <Field id="store-name" label={shopId ? 'Shop Name (Selected)' : 'New Store / Store Name'}>
        <Input id="store-name" required value={fields.storeName} readOnly={shopId !== null} placeholder="e.g. Tavim Health Store" onChange={(e) => set('storeName')(e.target.value)} />
      </Field>
      {!localMaster ? (
        <>
          <Field id="store-type" label="Store Type">
            <select id="store-type" className="h-10 rounded-md border border-input bg-card px-3 text-sm" value={fields.storeType} onChange={(e) => set('storeType')(e.target.value)}>
              {STORE_TYPES.map((type) => (
                <option key={type.value} value={type.value}>
                  {type.label}
                </option>
              ))}
            </select>
          </Field>
          <Field id="register-email" label="Email Address">
            <Input id="register-email" type="email" required autoComplete="email" value={fields.email} onChange={(e) => set('email')(e.target.value.toLowerCase())} />
          </Field>
          <Field id="register-phone" label="Phone Number">
            <Input id="register-phone" type="tel" required minLength={10} autoComplete="tel" value={fields.phone} onChange={(e) => set('phone')(e.target.value)} />
          </Field>
          <div className="grid gap-4 sm:grid-cols-2">
            <Field id="register-password" label="Password">
              <Input id="register-password" type="password" required minLength={8} autoComplete="new-password" value={fields.password} onChange={(e) => set('password')(e.target.value)} />
            </Field>
            <Field id="register-confirm" label="Confirm Password">
              <Input id="register-confirm" type="password" required minLength={8} autoComplete="new-password" value={fields.confirmPassword} onChange={(e) => set('confirmPassword')(e.target.value)} />
            </Field>
          </div>
          {passwordError ? (
            <p role="alert" className="-mt-2 text-sm text-destructive">
              {passwordError}
            </p>
          ) : null}
        </>
      ) : null}
      <div className="grid gap-4 sm:grid-cols-2">
        <Field id="first-name" label="First Name">
          <Input id="first-name" required autoComplete="given-name" value={fields.firstName} onChange={(e) => set('firstName')(e.target.value)} />
        </Field>
        <Field id="last-name" label="Last Name">
          <Input id="last-name" required autoComplete="family-name" value={fields.lastName} onChange={(e) => set('lastName')(e.target.value)} />
        </Field>
      </div>
      <Field id="register-username" label="Username">
        <Input id="register-username" required autoComplete="username" value={fields.username} onChange={(e) => set('username')(e.target.value.toLowerCase())} />
      </Field>
      <div className="grid gap-1.5">
        <span className="text-sm font-medium">Secure PIN</span>
        <PinBoxes value={fields.pin} onChange={set('pin')} label="Secure PIN" disabled={busy} />
      </div>
      <Button type="submit" size="lg" disabled={busy} id="complete-setup">
        {busy ? <Loader2 className="size-4 animate-spin" /> : null}
        Complete Setup
      </Button>
    </form>
  );
}

export function CloudStep({ flow, go }: { flow: SetupFlow; go(step: SetupStep): void }) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    try {
      await flow.startCloudRestore(email.trim(), password);
    } finally {
      setPassword('');
      setBusy(false);
    }
  }

  return (
    <form onSubmit={submit} className="grid gap-4" id="cloud-form">
      <StepTitle title="Cloud Restore" subtitle="Login with your Tavimor Cloud ID" />
      <Field id="cloud-restore-email" label="Email Address">
        <Input id="cloud-restore-email" type="email" required autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value.toLowerCase())} />
      </Field>
      <Field id="cloud-restore-password" label="Password">
        <Input id="cloud-restore-password" type="password" required autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
      </Field>
      <div className="flex justify-between">
        <LinkButton onClick={() => go('register')}>Create account</LinkButton>
        <LinkButton onClick={() => go('backup')}>Restore Backup</LinkButton>
      </div>
      <Button type="submit" size="lg" disabled={busy} id="start-cloud-sync">
        {busy ? <Loader2 className="size-4 animate-spin" /> : null}
        Start Cloud Sync
      </Button>
    </form>
  );
}

export function SelectStoreStep({
  flow,
  stores,
  selectedId,
  onSelect,
  go,
}: {
  flow: SetupFlow;
  stores: CloudStore[];
  selectedId: string;
  onSelect(id: string): void;
  go(step: SetupStep): void;
}) {
  const [busy, setBusy] = useState(false);
  async function confirm() {
    setBusy(true);
    try {
      await flow.confirmSelectedStore(selectedId);
    } finally {
      setBusy(false);
    }
  }
  return (
    <div className="grid gap-4">
      <StepTitle title="Select Store" subtitle="Choose which store layout/data to initialize on this device" />
      <Field id="store-choice" label="Available Locations">
        <select id="store-choice" className="h-10 rounded-md border border-input bg-card px-3 text-sm" value={selectedId} onChange={(e) => onSelect(e.target.value)}>
          <option value="" disabled>
            Choose a store...
          </option>
          {stores.map((store) => (
            <option key={store.id} value={store.id}>
              {store.name}
            </option>
          ))}
        </select>
      </Field>
      <Button size="lg" disabled={!selectedId || busy} onClick={() => void confirm()}>
        Initialize Selected Store
      </Button>
      <Button variant="ghost" onClick={() => go('cloud')}>
        Back to Cloud Login
      </Button>
    </div>
  );
}

export function SyncingStep({ status, percent }: { status: string; percent: number }) {
  return (
    <div className="grid gap-5">
      <StepTitle title="Synchronizing Data" subtitle="Bringing your Tavimor cloud environment to this device" />
      <div className="grid gap-2">
        <div className="flex justify-between text-sm">
          <span id="sync-status">{status}</span>
          <span>{percent}%</span>
        </div>
        <div className="h-2 overflow-hidden rounded-full bg-muted" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100} aria-label={status}>
          <div className="h-full bg-primary transition-all" style={{ width: `${percent}%` }} />
        </div>
      </div>
      <p className="text-sm text-muted-foreground">
        This process ensures all your medications, staff profiles, and financial records are securely transferred. Please do not close the application.
      </p>
      <p className="flex items-center justify-center gap-1.5 text-xs text-muted-foreground">
        <Lock className="size-3" /> Secure End-to-End Encryption
      </p>
    </div>
  );
}

export function BackupStep({ flow, go }: { flow: SetupFlow; go(step: SetupStep): void }) {
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);

  async function restore(file: File | undefined) {
    if (!file) return;
    setBusy(true);
    try {
      await flow.restoreBackup(new Uint8Array(await file.arrayBuffer()));
    } finally {
      setBusy(false);
      if (input.current) input.current.value = '';
    }
  }

  return (
    <div className="grid gap-4">
      <StepTitle title="Local Backup" subtitle="Restore from a previous backup file" />
      <div
        role="button"
        tabIndex={0}
        id="backup-drop"
        aria-disabled={busy}
        onClick={() => !busy && input.current?.click()}
        onKeyDown={(event) => {
          if (!busy && (event.key === 'Enter' || event.key === ' ')) {
            event.preventDefault();
            input.current?.click();
          }
        }}
        className="flex cursor-pointer flex-col items-center gap-2 rounded-2xl border-2 border-dashed border-border p-8 text-center hover:border-primary focus-visible:outline-2 focus-visible:outline-primary"
      >
        {busy ? <Loader2 className="size-8 animate-spin text-primary" /> : <HardDriveUpload className="size-8 text-primary" />}
        <span className="font-medium">{busy ? 'Restoring database...' : 'Click to select backup file'}</span>
        <span className="text-sm text-muted-foreground">{busy ? 'Please do not close the app' : '.tvr backup files supported'}</span>
        <input ref={input} type="file" accept=".tvr" className="hidden" onChange={(event) => void restore(event.target.files?.[0])} />
      </div>
      <Button variant="outline" onClick={() => go('welcome')} disabled={busy}>
        Cancel
      </Button>
      <p className="text-center text-sm text-muted-foreground">
        Don&apos;t have a local backup? <LinkButton onClick={() => go('cloud')}>Restore from Cloud</LinkButton>
      </p>
    </div>
  );
}
