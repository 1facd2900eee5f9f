import { Navigate } from 'react-router';
import { PageSpinner } from '../../components/ui/spinner';
import { getRecentUsers } from '../../lib/storage/keys';
import { useHydrated } from '../../lib/ui/hooks';
import { WelcomePage } from '../welcome/WelcomePage';

/** The start page: a device that remembers a user goes to the dashboard; any other gets the welcome page. */
export function HomePage() {
  const hydrated = useHydrated();
  if (!hydrated) return <PageSpinner />;
  if (getRecentUsers().length > 0) {
    return (
      <>
        <PageSpinner />
        <Navigate to="/dashboard" replace />
      </>
    );
  }
  return <WelcomePage />;
}
