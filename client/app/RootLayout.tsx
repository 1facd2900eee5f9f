import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import * as Tooltip from '@radix-ui/react-tooltip';
import type { ReactNode } from 'react';
import { DatabaseProvider } from '../components/database';
import { AppToaster } from '../components/frame/AppToaster';
import { ErrorBoundary } from '../components/frame/ErrorBoundary';
import { GlobalErrorListener } from '../components/frame/GlobalErrorListener';
import { OstraTitleBar } from '../components/frame/OstraTitleBar';
import { CoreProvider, type CoreClient } from '../lib/core';
import { THEME_STORAGE_KEY, ThemeProvider } from '../lib/theme';

export const TOOLTIP_DELAY_MS = 1000;

/**
 * The frame every page sits in, outermost first: the title bar, then one column holding the
 * error boundary, the error listener, the theme, tooltips, the core and its query cache, the
 * database; the page, the toasts beside it.
 */
export function RootLayout({ core, queryClient, children }: { core: CoreClient; queryClient: QueryClient; children: ReactNode }) {
  return (
    <>
      <OstraTitleBar />
      <div id="app-column" className="flex min-h-dvh flex-col">
        <ErrorBoundary>
          <GlobalErrorListener>
            <ThemeProvider defaultTheme="light" storageKey={THEME_STORAGE_KEY}>
              <Tooltip.Provider delayDuration={TOOLTIP_DELAY_MS}>
                <CoreProvider client={core}>
                  <QueryClientProvider client={queryClient}>
                    <DatabaseProvider>
                      {/* AuthProvider and then StoreProvider wrap what follows once sign-in and stores exist. */}
                      {/* QuickSetupWizard goes here, before the page. */}
                      {children}
                      <AppToaster />
                      {/* AutoUpdater goes here, after the toasts. */}
                    </DatabaseProvider>
                  </QueryClientProvider>
                </CoreProvider>
              </Tooltip.Provider>
            </ThemeProvider>
          </GlobalErrorListener>
        </ErrorBoundary>
      </div>
      {/* PwaRegistrar goes here, after the column. */}
    </>
  );
}
