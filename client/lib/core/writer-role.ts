// Whether this tab may write. Every tab is the writer until the cross-tab writer lock decides
// otherwise; it switches the role here and nowhere else.
export interface WriterRole {
  isWriter(): boolean;
  set(writer: boolean): void;
  /** Called with the new role on every change; returns the unsubscribe function. */
  subscribe(listener: (writer: boolean) => void): () => void;
}

export function createWriterRole(initial = true): WriterRole {
  let writer = initial;
  const listeners = new Set<(writer: boolean) => void>();
  return {
    isWriter: () => writer,
    set(next) {
      if (next === writer) return;
      writer = next;
      for (const listener of listeners) listener(writer);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
