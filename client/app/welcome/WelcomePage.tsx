import { ArrowRight, Moon, Sun } from 'lucide-react';
import { Link } from 'react-router';
import { DatabaseNotice } from '../../components/database-notice/DatabaseNotice';
import { buttonClasses } from '../../components/ui/button';
import { effectiveTheme, useTheme } from '../../lib/theme';

const FIGURES = [
  { value: '99.9%', label: 'Uptime' },
  { value: '256-bit', label: 'Encryption' },
  { value: 'Instant', label: 'Sync' },
] as const;

function ThemeSwitch() {
  const { theme, setTheme } = useTheme();
  const dark = effectiveTheme(theme) === 'dark';
  return (
    <button
      type="button"
      id="theme-toggle"
      aria-label={dark ? 'Use the light theme' : 'Use the dark theme'}
      onClick={() => setTheme(dark ? 'light' : 'dark')}
      className={buttonClasses('ghost', 'icon')}
    >
      {dark ? <Sun className="size-4" /> : <Moon className="size-4" />}
    </button>
  );
}

export function WelcomePage() {
  return (
    <main className="relative mx-auto flex w-full max-w-6xl flex-1 flex-col px-5 pt-[calc(var(--ostra-top)+24px)] pb-[calc(var(--ostra-bottom)+32px)] sm:px-8">
      <header className="flex items-center justify-between py-2">
        <div className="flex items-center gap-2">
          <img src="/favicon.svg" alt="" className="size-8" />
          <span className="font-display text-lg font-semibold">Tavimor</span>
        </div>
        <ThemeSwitch />
      </header>

      <DatabaseNotice />

      <section className="grid flex-1 items-center gap-10 py-10 lg:grid-cols-[1.2fr_1fr] lg:py-16">
        <div className="grid gap-6">
          <h1 className="font-display text-4xl leading-[1.05] font-bold tracking-tight sm:text-6xl">
            The Future of <br />
            <span className="text-primary">Retail &amp; Store</span>
          </h1>
          <p className="max-w-xl text-base text-muted-foreground sm:text-lg">
            Streamline your operations, manage stock batches with precision, and provide world-class service with Tavimor.
          </p>
          <dl className="grid max-w-lg grid-cols-3 gap-4">
            {FIGURES.map((figure) => (
              <div key={figure.label} className="flex flex-col-reverse rounded-2xl border border-border bg-card px-3 py-3 sm:px-4">
                <dt className="text-xs text-muted-foreground">{figure.label}</dt>
                <dd className="font-display text-lg font-semibold whitespace-nowrap sm:text-2xl">{figure.value}</dd>
              </div>
            ))}
          </dl>
        </div>

        <div className="grid gap-4 rounded-3xl border border-border bg-card p-7 shadow-xl shadow-primary/5">
          <img src="/favicon.svg" alt="Tavimor" className="size-12" />
          <div className="grid gap-1.5">
            <h2 className="font-display text-2xl font-semibold">Ready to Begin?</h2>
            <p className="text-sm text-muted-foreground">
              Experience the next generation of business intelligence and store management.
            </p>
          </div>
          <Link id="launch-system" to="/login" className={buttonClasses('default', 'lg', 'w-full')}>
            Launch System
            <ArrowRight className="size-4" />
          </Link>
        </div>
      </section>
    </main>
  );
}
