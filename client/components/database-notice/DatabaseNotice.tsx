import { dismissDatabaseNotice, useDatabaseNotices } from '../../lib/core';
import { Button } from '../ui/button';

/** Tells the user that the saved data could not be read and where the copy was kept. */
export function DatabaseNotice() {
  const notices = useDatabaseNotices();
  if (notices.length === 0) return null;
  return (
    <div className="mt-4 grid gap-3">
      {notices.map((notice) => (
        <div
          key={notice.keptAs}
          id="db-notice"
          role="alert"
          className="flex items-start gap-4 rounded-xl border border-warning bg-warning/15 px-4 py-3 text-sm text-foreground"
        >
          <p className="flex-1">
            The data saved on this device could not be read, so Tavimor started with an empty database. The unreadable copy has
            been kept on this device as <code className="break-all">{notice.keptAs}</code>; contact support before clearing the
            browser's data.
          </p>
          <Button variant="outline" size="sm" onClick={() => dismissDatabaseNotice(notice)}>
            Dismiss
          </Button>
        </div>
      ))}
    </div>
  );
}
