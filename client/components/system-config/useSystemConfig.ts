import { useMutation, useQuery } from '@tanstack/react-query';
import { useCore } from '../../lib/core';
import { systemConfigQueries } from './queries';

export function useSystemConfig(key: string) {
  const core = useCore();
  return useQuery({
    ...systemConfigQueries.byKey(key),
    queryFn: () => core.call('getSystemConfig', [key]),
    enabled: key !== '',
  });
}

/** Stores a value; the answer's tables refresh every query that reads `system_configs`. */
export function useSetSystemConfig() {
  const core = useCore();
  return useMutation({
    mutationFn: ({ key, value }: { key: string; value: unknown }) => core.call('setSystemConfig', [key, value]),
  });
}
