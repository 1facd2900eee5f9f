import { useEffect, useState } from 'react';
import { Button, FormField, Input, ResponsiveModal } from '../../components/ui';
import { EMPTY_CUSTOMER_FORM, type CustomerFormValues } from './customer-view';

export interface CustomerFormDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Editing shows only the six contact fields. */
  mode: 'add' | 'edit';
  initial?: CustomerFormValues;
  /** A rejection keeps the dialog open with what was typed. */
  onSave: (values: CustomerFormValues) => Promise<unknown>;
}

// Years back to 120 before now, never in the future.
function birthDateBounds(now = new Date()) {
  const pad = (n: number) => String(n).padStart(2, '0');
  const day = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  const earliest = new Date(now);
  earliest.setFullYear(now.getFullYear() - 120);
  return { min: day(earliest), max: day(now) };
}

export function CustomerFormDialog({ open, onOpenChange, mode, initial, onSave }: CustomerFormDialogProps) {
  const [values, setValues] = useState<CustomerFormValues>(initial ?? EMPTY_CUSTOMER_FORM);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (open) setValues(initial ?? EMPTY_CUSTOMER_FORM);
  }, [open, initial]);

  const set = <K extends keyof CustomerFormValues>(key: K) => (value: CustomerFormValues[K]) => setValues((v) => ({ ...v, [key]: value }));
  const bounds = birthDateBounds();

  async function save() {
    if (!values.firstName.trim() || saving) return;
    setSaving(true);
    try {
      await onSave(values);
    } catch {
      // Reported by the caller; what was typed stays.
    } finally {
      setSaving(false);
    }
  }

  return (
    <ResponsiveModal
      open={open}
      onOpenChange={(next) => !saving && onOpenChange(next)}
      title={mode === 'add' ? 'Add New Customer' : 'Edit Customer'}
      description={mode === 'edit' ? "Update the customer's details below." : undefined}
      footer={
        <Button id="customer-form-save" onClick={() => void save()} disabled={saving || !values.firstName.trim()}>
          {mode === 'add' ? 'Add Customer' : 'Save Changes'}
        </Button>
      }
    >
      <form
        className="grid gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <div className="grid gap-3 sm:grid-cols-2">
          <FormField label="First Name">
            <Input id="customer-first-name" required value={values.firstName} onChange={(e) => set('firstName')(e.target.value)} />
          </FormField>
          <FormField label="Last Name">
            <Input id="customer-last-name" value={values.lastName} onChange={(e) => set('lastName')(e.target.value)} />
          </FormField>
        </div>
        <FormField label="Email">
          <Input id="customer-email" type="email" value={values.email} onChange={(e) => set('email')(e.target.value)} />
        </FormField>
        <FormField label="Phone Number">
          <Input id="customer-phone" type="tel" value={values.phone} onChange={(e) => set('phone')(e.target.value)} />
        </FormField>
        <FormField label="Address">
          <Input id="customer-address" value={values.address} onChange={(e) => set('address')(e.target.value)} />
        </FormField>
        <FormField label="Date of Birth">
          <Input
            id="customer-dob"
            type="date"
            min={bounds.min}
            max={bounds.max}
            value={values.dateOfBirth}
            onChange={(e) => set('dateOfBirth')(e.target.value)}
          />
        </FormField>
        {mode === 'add' ? (
          <>
            <FormField label="Gender">
              <select
                id="customer-gender"
                className="h-10 rounded-md border border-input bg-card px-3 text-sm"
                value={values.gender}
                onChange={(e) => set('gender')(e.target.value as CustomerFormValues['gender'])}
              >
                <option value="">Select</option>
                <option value="male">Male</option>
                <option value="female">Female</option>
                <option value="other">Other</option>
              </select>
            </FormField>
            <fieldset className="grid gap-3 rounded-lg border border-border p-3">
              <legend className="px-1 text-sm font-semibold">Medical Information</legend>
              <FormField label="Allergies (Optional)">
                <textarea
                  id="customer-allergies"
                  className="min-h-14 rounded-md border border-input bg-card px-3 py-2 text-sm"
                  value={values.allergies}
                  onChange={(e) => set('allergies')(e.target.value)}
                />
              </FormField>
              <FormField label="Pre-existing Conditions (Optional)">
                <textarea
                  id="customer-conditions"
                  className="min-h-14 rounded-md border border-input bg-card px-3 py-2 text-sm"
                  value={values.medicalConditions}
                  onChange={(e) => set('medicalConditions')(e.target.value)}
                />
              </FormField>
            </fieldset>
          </>
        ) : null}
      </form>
    </ResponsiveModal>
  );
}
