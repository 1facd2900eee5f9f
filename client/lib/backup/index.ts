export {
  BACKUP_DOWNLOADED,
  BACKUP_EXPORT_FAILED,
  BACKUP_FILTER,
  BACKUP_MIME,
  backupFileName,
  downloadLocalBackup,
  type BackupOutcome,
} from './download';
