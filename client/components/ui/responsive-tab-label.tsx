/** The short label below 768 pixels, the long one from 768 (by style, so it never flickers). */
export function ResponsiveTabLabel({ short, long }: { short: string; long: string }) {
  return (
    <>
      <span className="md:hidden">{short}</span>
      <span className="hidden md:inline">{long}</span>
    </>
  );
}
