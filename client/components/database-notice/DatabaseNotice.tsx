import { dismissDatabaseNotice, useDatabaseNotices } from '../../lib/core';

/** Tells the user that the saved data could not be read and where the copy was kept. */
export function DatabaseNotice() {
  const notices = useDatabaseNotices();
  if (notices.length === 0) return null;
  return (
    <div className="db-notices">
      {notices.map((notice) => (
        <div key={notice.keptAs} id="db-notice" role="alert" className="db-notice">
          <p>
            The data saved on this device could not be read, so Tavimor started with an empty database. The unreadable
            copy has been kept on this device as <code>{notice.keptAs}</code>; contact support before clearing the
            browser's data.
          </p>
          <button type="button" onClick={() => dismissDatabaseNotice(notice)}>
            Dismiss
          </button>
        </div>
      ))}
    </div>
  );
}
