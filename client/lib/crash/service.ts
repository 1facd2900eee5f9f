// The hosted crash-report service. Set up once per page; its own global handlers stay off,
// because uncaught errors reach it through the crash log. An empty address turns it off.
import * as Sentry from '@sentry/browser';
import { honouredOverride } from '../api/safe-address';
import { CRASH_REPORT_DSN } from '../constants/app';
import { readKey, STORAGE_KEYS } from '../storage/keys';

// Route names the service groups events by: the dynamic routes and every static one.
export const CRASH_REPORT_ROUTES = ['/inventory/:tab', '/settings/:tab', '/'];

// The service's global error listeners, its wrappers of timers and listeners (which report
// what they catch), and its session pings.
const SERVICE_OWN_HANDLERS = new Set(['GlobalHandlers', 'BrowserApiErrors', 'BrowserSession']);

let started = false;
let enabled = false;

/** The address in use: a safe local-storage override, else the build setting. */
export function crashReportDsn(): string {
  return honouredOverride(readKey(STORAGE_KEYS.crashReportDsn), 'crash-report address') ?? CRASH_REPORT_DSN;
}

function routeOf(pathname: string): string {
  for (const route of CRASH_REPORT_ROUTES) {
    const pattern = new RegExp(`^${route.replace(/:[^/]+/g, '[^/]+')}/?$`);
    if (pattern.test(pathname)) return route;
  }
  return pathname;
}

export function startCrashReportService(): boolean {
  if (started) return enabled;
  started = true;
  const dsn = crashReportDsn();
  if (!dsn) return false;
  try {
    Sentry.init({
      dsn,
      environment: 'production',
      sampleRate: 1,
      tracesSampleRate: 0,
      // Uncaught errors come through the crash log; the service's own handlers would count them twice.
      integrations: (defaults) => defaults.filter((integration) => !SERVICE_OWN_HANDLERS.has(integration.name)),
      beforeSend(event) {
        const url = event.request?.url;
        if (url) {
          try {
            event.transaction = routeOf(new URL(url).pathname);
          } catch {
            // An address that does not parse keeps the service's own naming.
          }
        }
        return event;
      },
    });
    enabled = true;
  } catch (error) {
    console.warn('The crash-report service could not start:', error);
  }
  return enabled;
}

export interface ServiceCapture {
  error: Error;
  tags: Record<string, string>;
  extra: Record<string, unknown>;
}

export function captureWithService({ error, tags, extra }: ServiceCapture): void {
  if (!startCrashReportService()) return;
  try {
    Sentry.captureException(error, { tags, extra });
  } catch {
    // The service is best effort.
  }
}

export function breadcrumbWithService(category: string, message: string, data: Record<string, unknown>): void {
  if (!startCrashReportService()) return;
  try {
    Sentry.addBreadcrumb({ category, message, data, level: 'info' });
  } catch {
    // The service is best effort.
  }
}

/** Waits until queued events left the page (tests, page exit); false when it timed out. */
export async function flushCrashReportService(timeoutMs = 2000): Promise<boolean> {
  return enabled ? Sentry.flush(timeoutMs) : true;
}
