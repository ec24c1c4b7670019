// Long lists drawn without holding the page: `drawRows(list, items, rows)` makes the list's
// children the rows of `items`, in order. A row whose key and look are those it was drawn with
// stays as it is (a redraw that changes nothing touches no row; a changed answer changes exactly
// its rows), and new rows are built in slices of a few milliseconds, each slice a task of its
// own, so a thousand rows never hold the page in one task. A newer draw of the same list stops
// an older one still building; `stopRows(list)` stops it, and `clearRows(list, ...nodes)` also puts
// nodes in the list's place.
//
// rows: { key(item) -> string, look(item) -> string (everything the row shows),
//         build(item) -> element }

const SLICE_MS = 8;

// Each row's key and look, as it was drawn.
const drawnAs = new WeakMap();
// The newest draw of each list; a slice of an older one sees it and stops.
const newestDraw = new WeakMap();

export function drawRows(list, items, rows) {
  const draw = {};
  newestDraw.set(list, draw);
  const wanted = items.map((item) => ({ item, key: rows.key(item), look: rows.look(item) }));
  const kept = new Map();
  const lookOf = new Map(wanted.map((entry) => [entry.key, entry.look]));
  for (const child of Array.from(list.children)) {
    const was = drawnAs.get(child);
    if (was && !kept.has(was.key) && lookOf.get(was.key) === was.look) kept.set(was.key, child);
    else child.remove();
  }
  for (const node of Array.from(list.childNodes)) if (node.nodeType !== Node.ELEMENT_NODE) node.remove();

  let at = 0;
  const slice = () => {
    if (newestDraw.get(list) !== draw) return;
    const start = performance.now();
    for (; at < wanted.length; at++) {
      if (performance.now() - start > SLICE_MS) {
        setTimeout(slice, 0);
        return;
      }
      const { item, key, look } = wanted[at];
      let row = kept.get(key);
      if (row) {
        kept.delete(key);
      } else {
        row = rows.build(item);
        drawnAs.set(row, { key, look });
      }
      // Only a row out of its place moves: an unchanged list sees no change at all.
      const here = list.children[at] || null;
      if (here !== row) list.insertBefore(row, here);
    }
  };
  slice();
}

export function stopRows(list) {
  newestDraw.delete(list);
}

export function clearRows(list, ...nodes) {
  stopRows(list);
  list.replaceChildren(...nodes);
}
