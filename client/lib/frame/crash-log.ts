// Where the frame sends uncaught errors. The crash log installs itself here once it exists;
// until then the frame's own console lines are the only record.

export type FatalCrashLogger = (error: unknown) => void;

let logger: FatalCrashLogger | null = null;

/** Installs the crash log's fatal entry; returns the function that removes it again. */
export function setFatalCrashLogger(next: FatalCrashLogger | null): () => void {
  logger = next;
  return () => {
    if (logger === next) logger = null;
  };
}

/** Hands an uncaught error to the crash log; a failing crash log never throws here. */
export function logFatalCrash(error: unknown): void {
  if (!logger) return;
  try {
    logger(error);
  } catch (failure) {
    console.error('Failed to log a crash', failure);
  }
}
