import { QueryClient } from '@tanstack/react-query';

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        // Core calls are local: never pause them while the browser reports offline.
        networkMode: 'always',
        refetchOnWindowFocus: false,
        staleTime: 300_000,
        gcTime: 900_000,
        // A core failure is a finished answer, not a flaky network.
        retry: false,
      },
      mutations: { networkMode: 'always' },
    },
  });
}
