/** The last resort when the frame itself failed: plain markup that needs nothing else to work. */
export function GenericErrorPage() {
  return (
    <main
      id="generic-error"
      style={{ display: 'grid', placeItems: 'center', minHeight: '100dvh', padding: '24px', fontFamily: 'system-ui, sans-serif' }}
    >
      <div style={{ maxWidth: 420, textAlign: 'center' }}>
        <h1 style={{ fontSize: 20, margin: '0 0 8px' }}>Application error</h1>
        <p style={{ margin: '0 0 16px', color: '#5b6576' }}>Tavimor stopped because of an unexpected error.</p>
        <button type="button" onClick={() => window.location.reload()} style={{ padding: '8px 16px', cursor: 'pointer' }}>
          Reload
        </button>
      </div>
    </main>
  );
}
