/** The till: `/pos`. */
export function POSSystem() {
  return <div data-pos />;
}
