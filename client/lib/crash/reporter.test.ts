import { describe, expect, it, vi } from 'vitest';
import { createRecordingCrashReporter, forwardCrashes } from './reporter';

describe('crash forwarding', () => {
  it('forwards well-formed records and survives a failing reporter', () => {
    const reporter = createRecordingCrashReporter();
    forwardCrashes(reporter, [{ message: 'Sync item stuck', context: { area: 'sync' } }, { nope: 1 }, 'x']);
    expect(reporter.records).toEqual([{ message: 'Sync item stuck', context: { area: 'sync' } }]);

    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failing = {
      report: () => {
        throw new Error('offline');
      },
    };
    expect(() => forwardCrashes(failing, [{ message: 'a' }])).not.toThrow();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });
});
