import type { CoreClient } from '../../lib/core';
import { ALWAYS_WRITER, type WriterTab } from '../../lib/writer-lock';

/** The core's writer-lock view; a core without one (a test double) writes freely. */
export function writerOf(core: CoreClient): WriterTab {
  return (core as Partial<Pick<CoreClient, 'writer'>>).writer ?? ALWAYS_WRITER;
}

/**
 * What resetting the local data does to the database first: the browser keeps the image under
 * a key of its own, the desktop copies its file aside; both then start empty.
 */
export function discardOf(core: CoreClient): (() => Promise<void>) | null {
  const discard = (core as Partial<Pick<CoreClient, 'discardLocalDatabaseBlob'>>).discardLocalDatabaseBlob;
  return typeof discard === 'function' ? () => discard.call(core) : null;
}
