// What the page sees of the writer lock. On the desktop the one page is always the writer.
import type { ReadOnlyReason, TakeoverOutcome } from './writer-lock';

export interface WriterTab {
  isWriterTab(): boolean;
  /** Why this tab is read-only, or null while it is the writer. */
  readOnlyReason(): ReadOnlyReason;
  /** The listener gets the new role on every change; returns the unsubscribe function. */
  onWriterTabChange(listener: (writer: boolean) => void): () => void;
  /** Called when a promotion was refused (rehydrate failed); returns the unsubscribe function. */
  onPromotionFailed(listener: () => void): () => void;
  /** Polite hand-over: "acked", "timeout", "unsupported", or "refused" when the writer could not save first. */
  requestWriterHandoff(): Promise<TakeoverOutcome>;
  /** Forced takeover; true when this tab became the writer. */
  forceWriterTakeover(): Promise<boolean>;
}

export const ALWAYS_WRITER: WriterTab = {
  isWriterTab: () => true,
  readOnlyReason: () => null,
  onWriterTabChange: () => () => undefined,
  onPromotionFailed: () => () => undefined,
  requestWriterHandoff: async () => 'unsupported',
  forceWriterTakeover: async () => true,
};
