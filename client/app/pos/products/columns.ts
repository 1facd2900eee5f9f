import { useEffect, useState } from 'react';

/** Cards per row: 4 from 1280 px wide, 3 from 640 px, else 2. */
export function columnsForWidth(width: number): 2 | 3 | 4 {
  if (width >= 1280) return 4;
  if (width >= 640) return 3;
  return 2;
}

/** A row's height before it is measured; two-column rows are shorter. */
export const estimatedRowHeight = (columns: number): number => (columns === 2 ? 112 : 140);

const windowWidth = () => (typeof window === 'undefined' ? 1280 : window.innerWidth);

/** The column count for the window's width, following resizes. */
export function useColumnCount(): 2 | 3 | 4 {
  const [columns, setColumns] = useState(() => columnsForWidth(windowWidth()));
  useEffect(() => {
    const update = () => setColumns(columnsForWidth(windowWidth()));
    update();
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return columns;
}
