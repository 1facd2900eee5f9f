// A full copy of this device's database handed to the user: on the desktop written by SQLite
// to the file chosen in the save dialog, in the browser the worker's image as a download.
import { APP_NAME } from '../constants/app';
import type { CoreClient } from '../core';
import { getOstraInternals, type OstraInternals } from '../core/mode';
import { downloadBlob } from '../pdf/download';

export const BACKUP_EXPORT_FAILED = 'Failed to export database';
export const BACKUP_DOWNLOADED = 'Backup downloaded successfully';
export const BACKUP_MIME = 'application/x-sqlite3';
export const BACKUP_FILTER = { name: 'Tavimor Backup', extensions: ['tvr'] };

const two = (n: number) => String(n).padStart(2, '0');

/** "<app>_backup_YYYY-MM-DD_HH-MM-SS.tvr", in UTC. */
export function backupFileName(now: Date = new Date()): string {
  const date = `${now.getUTCFullYear()}-${two(now.getUTCMonth() + 1)}-${two(now.getUTCDate())}`;
  const time = `${two(now.getUTCHours())}-${two(now.getUTCMinutes())}-${two(now.getUTCSeconds())}`;
  return `${APP_NAME.toLowerCase()}_backup_${date}_${time}.tvr`;
}

export type BackupOutcome = { kind: 'saved'; path: string } | { kind: 'downloaded'; fileName: string } | { kind: 'cancelled' };

/** The desktop's save-dialog backup; the pick is what lets SQLite write outside the app's folders. */
async function saveDesktopBackup(bridge: OstraInternals, fileName: string): Promise<BackupOutcome> {
  const picked = await bridge.invoke('plugin:dialog|save', { options: { defaultPath: fileName, filters: [BACKUP_FILTER] } });
  if (typeof picked !== 'string' || !picked) return { kind: 'cancelled' };
  await bridge.invoke('plugin:sql|execute', { db: 'sqlite:tavimor.db', query: 'VACUUM INTO ?', values: [picked] });
  return { kind: 'saved', path: picked };
}

/** Saves or downloads the backup; throws `BACKUP_EXPORT_FAILED` when the browser has no image to give. */
export async function downloadLocalBackup(core: CoreClient, now: Date = new Date()): Promise<BackupOutcome> {
  const fileName = backupFileName(now);
  const bridge = getOstraInternals();
  if (bridge) return saveDesktopBackup(bridge, fileName);
  const image = await core.getDatabaseBinary();
  if (!image || image.byteLength === 0) throw new Error(BACKUP_EXPORT_FAILED);
  downloadBlob(new Blob([image as Uint8Array<ArrayBuffer>], { type: BACKUP_MIME }), fileName);
  return { kind: 'downloaded', fileName };
}
