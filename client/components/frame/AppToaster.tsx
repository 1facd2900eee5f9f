import { Toaster } from 'sonner';
import { DESKTOP_QUERY, useMediaQuery } from '../../lib/ui/hooks';
import { TOAST_CLEARANCE_VARIABLE } from '../../lib/ui/toast-clearance';

const TOAST_DURATION_MS = 4000;
// The bottom offset also clears the page's bottom action bar, when it has one.
const OFFSET = {
  top: 'calc(var(--ostra-top) + 16px)',
  bottom: `calc(max(var(--ostra-bottom), var(${TOAST_CLEARANCE_VARIABLE}, 0px)) + 16px)`,
  left: '16px',
  right: '16px',
};

/** Bottom right with a close button from 768 pixels wide; top centre, swiped away, below. */
export function AppToaster() {
  const wide = useMediaQuery(DESKTOP_QUERY);
  return (
    <Toaster
      theme="system"
      duration={TOAST_DURATION_MS}
      position={wide ? 'bottom-right' : 'top-center'}
      closeButton={wide}
      swipeDirections={wide ? ['right', 'bottom'] : ['left', 'right', 'top']}
      offset={OFFSET}
      mobileOffset={OFFSET}
      richColors
    />
  );
}
