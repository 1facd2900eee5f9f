// Staff writes that carry a PIN: the PIN is hashed here before the core ever sees it.
import type { CoreClient } from '../core';
import type { Row } from '../core/operations';
import { hashPin } from './pin-client';

async function withHashedPin(fields: Row): Promise<Row> {
  const pin = fields.pin;
  if (typeof pin !== 'string' || pin === '') return fields;
  return { ...fields, pin: await hashPin(pin) };
}

export async function createUser(core: CoreClient, user: Row): Promise<string> {
  return core.call('createUser', [await withHashedPin(user)]);
}

export async function updateUser(core: CoreClient, id: string, changes: Row): Promise<void> {
  await core.call('updateUser', [id, await withHashedPin(changes)]);
}
