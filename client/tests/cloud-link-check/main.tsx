// A check-only page, never shipped: the cloud-link dialog inside the real frame and sign-in
// provider, opened by a button, until the settings page that owns it exists.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { RootLayout } from '../../app/RootLayout';
import '../../app/styles.css';
import { CloudLinkDialog } from '../../components/cloud-link';
import { Button } from '../../components/ui';
import { useAuth } from '../../lib/auth/auth-context';
import { AuthProvider } from '../../lib/auth/AuthProvider';
import { startPageCore } from '../../lib/page-core';
import { createQueryClient } from '../../lib/query';

function CloudLinkCheckPage() {
  const { isCloudLinked } = useAuth();
  const [open, setOpen] = useState(false);
  const [linkedCount, setLinkedCount] = useState(0);
  return (
    <main className="mx-auto grid w-full max-w-xl gap-4 px-5 pt-6">
      <h1 className="text-sm font-semibold text-muted-foreground">Cloud link check</h1>
      <p id="link-state">{isCloudLinked ? 'linked' : 'not linked'}</p>
      <p id="link-successes">{linkedCount}</p>
      <Button id="open-link-dialog" onClick={() => setOpen(true)}>
        Link Account
      </Button>
      <CloudLinkDialog open={open} onOpenChange={setOpen} onSuccess={() => setLinkedCount((n) => n + 1)} />
    </main>
  );
}

const queryClient = createQueryClient();
const core = startPageCore(queryClient);

const container = document.getElementById('root');
if (!container) throw new Error('The page has no #root element.');
createRoot(container).render(
  <StrictMode>
    <RootLayout core={core} queryClient={queryClient}>
      <AuthProvider>
        <CloudLinkCheckPage />
      </AuthProvider>
    </RootLayout>
  </StrictMode>,
);
