import * as Dialog from '@radix-ui/react-dialog';
import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { Check, Monitor, Moon, Palette, Sun } from 'lucide-react';
import { useRef, useState } from 'react';
import { overlayClass, titleClass, descriptionClass } from '../../components/ui/overlay-classes';
import { useStore } from '../../lib/store';
import { useTheme, effectiveTheme, type Theme } from '../../lib/theme';
import { cn } from '../../lib/ui/cn';

export const THEME_PRESETS = [
  { id: 'default', name: 'Tavim Blue', primary: '#2563eb', accent: '#3b82f6' },
  { id: 'ocean', name: 'Ocean Breeze', primary: '#0891b2', accent: '#06b6d4' },
  { id: 'emerald', name: 'Emerald Health', primary: '#10b981', accent: '#34d399' },
  { id: 'ruby', name: 'Ruby Retail', primary: '#e11d48', accent: '#fb7185' },
  { id: 'midnight', name: 'Midnight Gold', primary: '#1e293b', accent: '#f59e0b' },
  { id: 'slate', name: 'Professional Slate', primary: '#475569', accent: '#94a3b8' },
] as const;

const MENU_DELAY_MS = 250;

/** One click opens Light / Dark / System after 250 ms; a double click flips light and dark at once. */
export function ThemeToggle() {
  const { theme, setTheme } = useTheme();
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const current = effectiveTheme(theme);

  function onClick() {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setOpen(true);
    }, MENU_DELAY_MS);
  }
  function onDoubleClick() {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setTheme(current === 'dark' ? 'light' : 'dark');
  }
  const choice = (value: Theme, label: string, Icon: typeof Sun) => (
    <DropdownMenu.Item
      onSelect={() => setTheme(value)}
      className="flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-muted"
    >
      <Icon aria-hidden className="size-4" />
      {label}
      {theme === value ? <Check aria-hidden className="ml-auto size-4" /> : null}
    </DropdownMenu.Item>
  );

  return (
    <DropdownMenu.Root open={open} onOpenChange={setOpen}>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          id="tour-theme-toggle"
          aria-label="Toggle theme"
          onPointerDown={(event) => event.preventDefault()}
          onClick={onClick}
          onDoubleClick={onDoubleClick}
          onKeyDown={(event) => {
            if (event.key === 'Enter' || event.key === ' ') {
              event.preventDefault();
              setOpen(true);
            }
          }}
          className="inline-flex size-8 items-center justify-center rounded-md hover:bg-muted"
        >
          {current === 'dark' ? <Moon aria-hidden className="size-4" /> : <Sun aria-hidden className="size-4" />}
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content sideOffset={6} className="z-[60] min-w-36 rounded-lg border border-border bg-card p-1 shadow-xl">
          {choice('light', 'Light', Sun)}
          {choice('dark', 'Dark', Moon)}
          {choice('system', 'System', Monitor)}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export const DEFAULT_RADIUS_PX = 8;

/** The side sheet with the six colour presets and the border-radius slider. */
export function ThemeCustomizer() {
  const { theme, setTheme, t } = useStore();
  const [open, setOpen] = useState(false);
  const [radius, setRadius] = useState(DEFAULT_RADIUS_PX);

  function changeRadius(value: number) {
    setRadius(value);
    // For this page life only.
    document.documentElement.style.setProperty('--radius', `${value}px`);
  }

  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Trigger asChild>
        <button type="button" id="tour-theme-customizer" aria-label="Customize theme" className="inline-flex size-8 items-center justify-center rounded-md hover:bg-muted">
          <Palette aria-hidden className="size-4" />
        </button>
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className={overlayClass} />
        <Dialog.Content className="fixed inset-y-0 right-0 z-50 flex w-80 max-w-full flex-col gap-4 overflow-y-auto border-l border-border bg-card p-6 shadow-2xl">
          <Dialog.Title className={titleClass}>Theme Customization</Dialog.Title>
          <Dialog.Description className={descriptionClass}>
            {`Customize the appearance of your ${t('store').toLowerCase()} management system`}
          </Dialog.Description>
          <div className="grid gap-2">
            {THEME_PRESETS.map((preset) => (
              <button
                key={preset.id}
                type="button"
                data-theme-preset={preset.id}
                onClick={() => void setTheme(preset.id)}
                className={cn('flex items-center gap-3 rounded-lg border p-2 text-left text-sm', theme === preset.id ? 'border-primary' : 'border-border')}
              >
                <span className="flex">
                  <span className="size-5 rounded-full" style={{ background: preset.primary }} />
                  <span className="-ml-1.5 size-5 rounded-full" style={{ background: preset.accent }} />
                </span>
                {preset.name}
                {theme === preset.id ? <Check aria-hidden className="ml-auto size-4 text-primary" /> : null}
              </button>
            ))}
          </div>
          <label className="grid gap-2 text-sm">
            <span className="flex justify-between font-medium">
              Border Radius <span>{radius}px</span>
            </span>
            <input type="range" min={0} max={20} value={radius} onChange={(event) => changeRadius(Number(event.target.value))} />
          </label>
          <div className="grid gap-2 border border-border bg-background p-4" style={{ borderRadius: radius }}>
            <span className="text-sm font-semibold">Preview</span>
            <span className="inline-flex w-fit bg-primary px-3 py-1.5 text-sm text-primary-foreground" style={{ borderRadius: radius }}>
              Primary button
            </span>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
