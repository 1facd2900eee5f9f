import * as Dialog from '@radix-ui/react-dialog';
import { useEffect, useState } from 'react';
import { toast } from 'sonner';
import type { Row } from '../../lib/core/operations';
import { Button, Input } from '../ui';
import { descriptionClass, dialogContentClass, overlayClass, titleClass } from '../ui/overlay-classes';
import { STORE_TYPES, useSaveFleetStoreMutation, type FleetStoreFields } from './fleet';

const text = (value: unknown) => (typeof value === 'string' ? value : '');

function fieldsOf(store: Row | null | undefined): FleetStoreFields {
  return {
    name: text(store?.name),
    location: text(store?.location),
    address: text(store?.address),
    phone: text(store?.phone),
    store_type: text(store?.store_type) || 'pharmacy',
  };
}

/** Registers a new store of the account, or edits one. */
export function FleetFormDialog({
  isOpen,
  onOpenChange,
  storeToEdit,
  activeStoreId,
  onSuccess,
}: {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  storeToEdit?: Row | null;
  activeStoreId?: string | null;
  onSuccess?: (created: boolean) => void;
}) {
  const [fields, setFields] = useState<FleetStoreFields>(() => fieldsOf(storeToEdit));
  const save = useSaveFleetStoreMutation();
  const editing = Boolean(storeToEdit?.id);

  useEffect(() => {
    if (isOpen) setFields(fieldsOf(storeToEdit));
  }, [isOpen, storeToEdit]);

  const set = (key: keyof FleetStoreFields) => (value: string) => setFields((current) => ({ ...current, [key]: value }));

  async function submit() {
    if (!fields.name.trim()) {
      toast.error('Store name is required');
      return;
    }
    try {
      await save.mutateAsync({ fields: { ...fields, name: fields.name.trim() }, storeId: editing ? String(storeToEdit!.id) : null, activeStoreId });
      toast.success(editing ? 'Store details updated successfully' : 'New store registered successfully');
      onOpenChange(false);
      onSuccess?.(!editing);
    } catch (error) {
      toast.error(error instanceof Error && error.message ? error.message : 'Failed to save store');
    }
  }

  const field = (key: keyof FleetStoreFields, label: string, required = false) => (
    <label className="grid gap-1 text-sm">
      <span className="font-medium">
        {label}
        {required ? ' *' : ''}
      </span>
      <Input value={fields[key]} onChange={(event) => set(key)(event.target.value)} name={key} />
    </label>
  );

  return (
    <Dialog.Root open={isOpen} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className={overlayClass} />
        <Dialog.Content className={`${dialogContentClass} gap-4 overflow-y-auto p-6`}>
          <div className="grid gap-1">
            <Dialog.Title className={titleClass}>{editing ? 'Edit Store Details' : 'Register New Store'}</Dialog.Title>
            <Dialog.Description className={descriptionClass}>
              {editing ? 'Update the information for this store location.' : 'Expand your fleet by adding a new store instance.'}
            </Dialog.Description>
          </div>
          {field('name', 'Store Name', true)}
          {field('location', 'Location')}
          {field('address', 'Address')}
          {field('phone', 'Phone')}
          <label className="grid gap-1 text-sm">
            <span className="font-medium">Store Type</span>
            <select
              name="store_type"
              value={fields.store_type}
              onChange={(event) => set('store_type')(event.target.value)}
              className="h-10 rounded-lg border border-input bg-card px-3 text-sm"
            >
              {STORE_TYPES.map((type) => (
                <option key={type} value={type}>
                  {type[0]!.toUpperCase() + type.slice(1)}
                </option>
              ))}
            </select>
          </label>
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={() => onOpenChange(false)} disabled={save.isPending}>
              Cancel
            </Button>
            <Button onClick={() => void submit()} disabled={save.isPending}>
              {editing ? 'Save Changes' : 'Register Store'}
            </Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
