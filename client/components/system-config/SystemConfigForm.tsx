import { useState, type FormEvent } from 'react';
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
    <form className="config-form" onSubmit={onSubmit}>
      <label>
        <span>Key</span>
        <input
          id="config-key"
          value={key}
          onChange={(e) => {
            setKey(e.target.value);
            save.reset();
          }}
          autoComplete="off"
        />
      </label>
      <label>
        <span>Value</span>
        <input id="config-value" value={value} onChange={(e) => setValue(e.target.value)} autoFocus autoComplete="off" />
      </label>
      <button id="config-save" type="submit" disabled={save.isPending || trimmedKey === ''}>
        Save
      </button>
      <output id="config-readback" aria-live="polite">
        {readback}
      </output>
      {error ? (
        <p id="config-error" role="alert" className="error">
          {errorText(error)}
        </p>
      ) : null}
    </form>
  );
}
