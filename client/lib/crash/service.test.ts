// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CRASH_REPORT_DSN } from '../constants/app';
import { STORAGE_KEYS } from '../storage/keys';
import { crashReportDsn } from './service';

describe('crash-report address', () => {
  afterEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it.each([
    ['http://tavimor-local@127.0.0.1:41234/1', true],
    ['https://key@crash.example/7', true],
    ['http://key@crash.example/7', false],
    ['javascript:alert(1)', false],
  ])('override %s honoured: %s', (dsn, honoured) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.setItem(STORAGE_KEYS.crashReportDsn, dsn);
    expect(crashReportDsn()).toBe(honoured ? dsn : CRASH_REPORT_DSN);
    expect(warn).toHaveBeenCalledTimes(honoured ? 0 : 1);
  });

  it('is off without a build setting or override', () => {
    expect(crashReportDsn()).toBe(CRASH_REPORT_DSN);
  });
});
