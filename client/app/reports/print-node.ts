// Printing a part of the page. The till's receipt printing provides the real printer; until it
// is connected the browser's own print dialog prints the page.
export type PrintNode = (node: HTMLElement) => Promise<void> | void;

let printer: PrintNode = () => window.print();

export function installPrintNode(next: PrintNode): void {
  printer = next;
}

export function printNode(node: HTMLElement): Promise<void> | void {
  return printer(node);
}
