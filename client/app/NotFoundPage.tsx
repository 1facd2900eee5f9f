import { useEffect } from 'react';
import { Link } from 'react-router';
import { buttonClasses } from '../components/ui/button';

export const NOT_FOUND_TITLE = '404: This page could not be found.';

export function NotFoundPage() {
  useEffect(() => {
    const previous = document.title;
    document.title = NOT_FOUND_TITLE;
    return () => {
      document.title = previous;
    };
  }, []);
  return (
    <main className="flex min-h-dvh flex-col items-center justify-center gap-6 px-6 pt-[var(--ostra-top)] pb-[var(--ostra-bottom)] text-center">
      <h1 id="not-found" className="font-display text-xl font-medium">
        <span className="mr-4 border-r border-border pr-4 text-3xl font-semibold">404</span>
        <span className="sr-only">: </span>
        This page could not be found.
      </h1>
      <Link to="/" className={buttonClasses('outline', 'sm')}>
        Back to start
      </Link>
    </main>
  );
}
