// "Reset App Data" of the error screen: the browser-mode database image and every local key go.
import { KEYVAL_DATABASE } from '../../lib/core/image-store';

// A tab or worker that still holds the database open delays its deletion until it closes; the
// reload closes ours, so waiting longer than this gains nothing.
const BLOCKED_WAIT_MS = 3000;

/** Deletes the browser database that holds the database image; resolves once done or given up. */
export function deleteLocalDatabase(factory: IDBFactory | undefined = globalThis.indexedDB): Promise<void> {
  return new Promise((resolve) => {
    if (!factory) {
      resolve();
      return;
    }
    let timer: ReturnType<typeof setTimeout> | null = null;
    const done = () => {
      if (timer) clearTimeout(timer);
      resolve();
    };
    try {
      const request = factory.deleteDatabase(KEYVAL_DATABASE);
      request.onsuccess = done;
      request.onerror = () => {
        console.error('Failed to delete local database', request.error);
        done();
      };
      request.onblocked = () => {
        timer = setTimeout(done, BLOCKED_WAIT_MS);
      };
    } catch (error) {
      console.error('Failed to delete local database', error);
      done();
    }
  });
}

export async function resetAppData(reload: () => void = () => window.location.reload()): Promise<void> {
  await deleteLocalDatabase();
  try {
    globalThis.localStorage?.clear();
  } catch (error) {
    console.error('Failed to clear local storage', error);
  }
  reload();
}
