import { tableQuery } from '../../lib/query';

export const systemConfigQueries = {
  byKey: (key: string) => tableQuery(['system_configs', key], ['system_configs']),
};
