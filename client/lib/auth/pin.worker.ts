// Runs bcrypt off the page thread: a hash at cost 10 takes long enough to stall typing.
import { hashPin, pinMatches } from './pin';

interface PinRequest {
  id: number;
  kind: 'hash' | 'match';
  pin: string;
  stored?: string | null;
}

self.addEventListener('message', (event: MessageEvent<PinRequest>) => {
  const { id, kind, pin, stored } = event.data;
  const work = kind === 'hash' ? hashPin(pin) : pinMatches(pin, stored);
  work.then(
    (value) => self.postMessage({ id, value }),
    (error: unknown) => self.postMessage({ id, error: error instanceof Error ? error.message : String(error) }),
  );
});
