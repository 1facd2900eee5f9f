// Registering, editing and deleting a store of the account, through the cloud.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { apiClient } from '../../lib/api/client';
import { useCore } from '../../lib/core';

export const STORE_TYPES = ['pharmacy', 'supermarket', 'grocery', 'general', 'retail'] as const;

export interface FleetStoreFields {
  name: string;
  location: string;
  address: string;
  phone: string;
  store_type: string;
}

export function useSaveFleetStoreMutation() {
  const core = useCore();
  return useMutation({
    mutationFn: async ({ fields, storeId, activeStoreId }: { fields: FleetStoreFields; storeId?: string | null; activeStoreId?: string | null }) => {
      if (!storeId) return apiClient.createStore({ ...fields });
      const answer = await apiClient.updateStore(storeId, { ...fields });
      // The active store's own row follows at once; other stores arrive with the next pull.
      if (storeId === activeStoreId) {
        const { name, location, address, phone, store_type } = fields;
        await core.call('update', ['stores', storeId, { name, location, address, phone, store_type }]);
      }
      return answer;
    },
  });
}

export function useDeleteFleetStoreMutation() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (storeId: string) => apiClient.deleteStore(storeId),
    onSuccess: () => queryClient.invalidateQueries({ queryKey: ['allStores'] }),
  });
}
