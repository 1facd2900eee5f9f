import { DatabaseNotice } from '../../components/database-notice/DatabaseNotice';
import { SystemConfigForm } from '../../components/system-config/SystemConfigForm';
import { useCore } from '../../lib/core';

export function HomePage() {
  const core = useCore();
  return (
    <main className="page">
      <DatabaseNotice />
      <h1>Tavimor</h1>
      <p id="mode" className="mode">
        {core.kind === 'desktop' ? 'Desktop' : 'Browser'}
      </p>
      <SystemConfigForm />
    </main>
  );
}
