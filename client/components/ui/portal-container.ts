import { createContext, useContext } from 'react';

/**
 * Where dialogs opened below it put their portals; none means the end of the document. A
 * full-page lock opens its own dialogs inside itself, as the rest of the document is inert.
 */
export const PortalContainer = createContext<HTMLElement | null>(null);

export const usePortalContainer = (): HTMLElement | undefined => useContext(PortalContainer) ?? undefined;
