import { useState, type FormEvent } from 'react';
import { Button } from '../ui/button';
import { Input } from '../ui/input';
import { useSetSystemConfig, useSystemConfig } from './useSystemConfig';

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : 'Something went wrong.';
}

export function SystemConfigForm() {
  const [key, setKey] = useState('demo');
  const [value, setValue] = useState('');
  const trimmedKey = key.trim();
  const current = useSystemConfig(trimmedKey);
  const save = useSetSystemConfig();

  function onSubmit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (trimmedKey === '') return;
    save.mutate({ key: trimmedKey, value });
  }

  const error = save.error ?? current.error;
  const readback = current.isSuccess ? JSON.stringify(current.data) : current.isPending && trimmedKey ? '…' : '';

  return (
    <form className="grid gap-3" onSubmit={onSubmit}>
      <div className="grid grid-cols-[1fr_1.4fr] gap-3">
        <label className="grid gap-1 text-xs font-medium text-muted-foreground">
          Key
          <Input
            id="config-key"
            value={key}
            onChange={(e) => {
              setKey(e.target.value);
              save.reset();
            }}
            autoComplete="off"
          />
        </label>
        <label className="grid gap-1 text-xs font-medium text-muted-foreground">
          Value
          <Input id="config-value" value={value} onChange={(e) => setValue(e.target.value)} autoFocus autoComplete="off" />
        </label>
      </div>
      <div className="flex items-center gap-3">
        <Button id="config-save" type="submit" size="sm" disabled={save.isPending || trimmedKey === ''}>
          Save
        </Button>
        <output id="config-readback" aria-live="polite" className="min-w-0 truncate font-mono text-xs text-muted-foreground">
          {readback}
        </output>
      </div>
      {error ? (
        <p id="config-error" role="alert" className="text-sm text-destructive">
          {errorText(error)}
        </p>
      ) : null}
    </form>
  );
}
