import { Printer as PrinterIcon, type LucideProps } from 'lucide-react';

/** The printer icon of every print button. */
export function Printer(props: LucideProps) {
  return <PrinterIcon aria-hidden="true" {...props} />;
}
