// Where each product id stands in a list that is read again and again (the catalogue, or one
// category of it), found once per list object, so a sale's few changed products are found by
// id rather than by a pass over the whole list.
const placesByList = new WeakMap<readonly { id: string }[], Map<string, number> | null>();

/** Each id's place in `products`; null when an id appears twice, which one place cannot hold. */
export function placesById(products: readonly { id: string }[]): Map<string, number> | null {
  let places = placesByList.get(products);
  if (places === undefined) {
    places = new Map();
    for (let i = 0; i < products.length; i++) places.set(products[i]!.id, i);
    if (places.size !== products.length) places = null;
    placesByList.set(products, places);
  }
  return places;
}
