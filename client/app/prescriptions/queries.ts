import { useMutation, useQuery } from '@tanstack/react-query';
import { useCore } from '../../lib/core';
import type { Row } from '../../lib/core/operations';
import { queryKeys } from '../../lib/query';
import { toPrescriptionView, type PrescriptionView } from './prescription-view';

/** Every live prescription with its medications and whether a refill is due. */
export function usePrescriptions() {
  const core = useCore();
  const key = queryKeys.prescriptions.all();
  return useQuery({
    ...key,
    meta: { tables: ['prescriptions', 'prescription_items'] },
    queryFn: async (): Promise<PrescriptionView[]> => {
      const rows = await core.call('getActivePrescriptions', []);
      const ids = rows.map((r) => String(r.id));
      const items = ids.length > 0 ? await core.call('getPrescriptionItemsFor', [ids]) : [];
      const byPrescription = new Map<string, Row[]>();
      for (const item of items) {
        const id = String(item.prescription_id);
        const list = byPrescription.get(id);
        if (list) list.push(item);
        else byPrescription.set(id, [item]);
      }
      return Promise.all(
        rows.map(async (row) => {
          const own = byPrescription.get(String(row.id)) ?? [];
          const due = await core.call('hasRefillDue', [typeof row.status === 'string' ? row.status : null, own]);
          return toPrescriptionView(row, own, due);
        }),
      );
    },
  });
}

export function useAvailableBatches(enabled: boolean) {
  const core = useCore();
  return useQuery({ ...queryKeys.stockBatches.available(), queryFn: () => core.call('getAvailableStockBatches', []), enabled });
}

export function useUpdatePrescriptionStatus() {
  const core = useCore();
  return useMutation({ mutationFn: ({ id, status }: { id: string; status: string }) => core.call('updatePrescriptionStatus', [id, status]) });
}

export function useCreatePrescription() {
  const core = useCore();
  return useMutation({ mutationFn: ({ prescription, items }: { prescription: Row; items: Row[] }) => core.call('createPrescription', [prescription, items]) });
}

export function useSavePrescriptionEdit() {
  const core = useCore();
  return useMutation({
    mutationFn: ({ id, fields, medications }: { id: string; fields: Row; medications: Row[] }) => core.call('savePrescriptionEdit', [id, fields, medications]),
  });
}
