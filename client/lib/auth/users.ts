// Staff writes that carry a PIN: the PIN is hashed here before the core ever sees it.
import type { CoreClient } from '../core';
import type { Row } from '../core/operations';
import { hashPin } from './pin-client';

// An empty PIN field changes nothing: the core stores hashes only and refuses an empty text.
async function withHashedPin(fields: Row): Promise<Row> {
  const pin = fields.pin;
  if (pin === '') {
    const { pin: _unchanged, ...rest } = fields;
    return rest;
  }
  if (typeof pin !== 'string') return fields;
  return { ...fields, pin: await hashPin(pin) };
}

export async function createUser(core: CoreClient, user: Row): Promise<string> {
  return core.call('createUser', [await withHashedPin(user)]);
}

export async function updateUser(core: CoreClient, id: string, changes: Row): Promise<void> {
  await core.call('updateUser', [id, await withHashedPin(changes)]);
}
