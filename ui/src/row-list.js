// Long lists drawn without holding the page: `drawRows(list, items, rows)` makes `items` the rows
// of the list, in order, but only the rows in view (and a view's height above and below) are in
// the page; the others stand as spacers of their height, measured once drawn and guessed before.
// So a thousand rows cost what a screenful costs, to build and to lay out.
//
// What stays as it was: a row whose key and look are those it was drawn with is left alone (a
// redraw that changes nothing touches no row; a changed answer changes exactly its rows, and its
// neighbours only their place in the set); the row on screen stays where it is on a redraw and
// when a guessed height turns out different; the row holding keyboard focus, and any row
// `rows.held` names (a question open on it), stays drawn when scrolled away, so focus and tab
// order run on over the rows and an open question never vanishes. A screen reader hears a list of
// all the rows: the list is role "list", each drawn row a "listitem" with its place in the set
// (aria-posinset of aria-setsize). `stopRows(list)` forgets the rows without touching the page;
// `clearRows(list, ...nodes)` also puts nodes in the list's place. A row taken out of the list by
// its own code (deleted on the spot) is gone from the rows too.
//
// rows: { key(item) -> string, look(item) -> string (everything the row shows),
//         build(item) -> element, held(row) -> bool (optional) }

const FIRST_GUESS_PX = 56;
// A drawn row whose height changed by less than this is not worth a new layout of the spacers.
const SAME_HEIGHT_PX = 0.5;
// Rows found drawn short of the view are drawn in the same task; three rounds settle any list
// whose guessed heights were off by less than three times.
const ROUNDS = 3;

// The state of each list drawn here.
const drawn = new WeakMap();

export function drawRows(list, items, rows) {
  let state = drawn.get(list);
  if (!state) state = startList(list);
  forgetRowsTakenOut(state);
  state.rows = rows;
  state.wanted = items.map((item) => ({ item, key: rows.key(item), look: rows.look(item) }));
  update(state);
}

export function stopRows(list) {
  const state = drawn.get(list);
  if (!state) return;
  drawn.delete(list);
  state.stop();
}

export function clearRows(list, ...nodes) {
  stopRows(list);
  list.replaceChildren(...nodes);
}

function startList(list) {
  const state = {
    list,
    rows: null,
    wanted: [],
    // key -> { row, look } of the rows in the page
    shown: new Map(),
    // key -> { look, px }: the height each row was measured at, for the list's width now
    heights: new Map(),
    width: -1,
    spacers: [],
    frame: 0,
  };
  for (const node of Array.from(list.childNodes)) node.remove();
  if (list.getAttribute("role") !== "list") list.setAttribute("role", "list");
  const later = () => {
    if (!state.frame) state.frame = requestAnimationFrame(() => {
      state.frame = 0;
      update(state);
    });
  };
  // Scroll events do not bubble, but they pass the document on their way down to the scroller. A
  // list hidden in its own right (History's, while a conversation is reread in the same pane) has
  // nothing in view to change, and its size observer draws it once it shows again: measuring it on
  // every scroll of that pane only laid out, in the frame, whatever the pane had just been given.
  const onScroll = (event) => {
    if (list.closest("[hidden]")) return;
    if (event.target === document || (event.target instanceof Node && event.target.contains(list))) later();
  };
  document.addEventListener("scroll", onScroll, { capture: true, passive: true });
  window.addEventListener("resize", later);
  // Shown after drawn hidden, a new width, a row opening its question: the list's own size changes.
  const sized = new ResizeObserver(later);
  sized.observe(list);
  state.stop = () => {
    document.removeEventListener("scroll", onScroll, { capture: true });
    window.removeEventListener("resize", later);
    sized.disconnect();
    if (state.frame) cancelAnimationFrame(state.frame);
  };
  drawn.set(list, state);
  return state;
}

function update(state) {
  if (drawn.get(state.list) !== state) return;
  forgetRowsTakenOut(state);
  const anchor = anchorRow(state);
  for (let round = 0; round < ROUNDS; round++) {
    const measured = measure(state);
    const changed = place(state, measured);
    if (!changed) break;
  }
  if (anchor) keepInPlace(state, anchor);
}

// A row its own code removed (deleted on the spot) is no longer one of the rows.
function forgetRowsTakenOut(state) {
  const gone = new Set();
  for (const [key, shown] of state.shown) {
    if (shown.row.parentNode !== state.list) gone.add(key);
  }
  if (!gone.size) return;
  for (const key of gone) state.shown.delete(key);
  state.wanted = state.wanted.filter((entry) => !gone.has(entry.key));
}

// The list's geometry as laid out now, with the heights of the drawn rows noted; null while the
// list is not laid out (its view hidden).
function measure(state) {
  const { list } = state;
  if (!list.getClientRects().length) return null;
  const box = list.getBoundingClientRect();
  if (Math.abs(box.width - state.width) > SAME_HEIGHT_PX) {
    state.heights.clear();
    state.width = box.width;
  }
  for (const [key, shown] of state.shown) state.heights.set(key, { look: shown.look, px: shown.row.getBoundingClientRect().height });
  const style = getComputedStyle(list);
  const contentTop = box.top + list.clientTop + (parseFloat(style.paddingTop) || 0);
  const view = viewBox(list);
  return { gap: parseFloat(style.rowGap) || 0, from: view.top - contentTop, to: view.bottom - contentTop, margin: view.bottom - view.top };
}

// The box of the pane that scrolls the list, within the window.
function viewBox(list) {
  const scroller = scrollerOf(list);
  if (scroller === document.scrollingElement) return { top: 0, bottom: window.innerHeight };
  const box = scroller.getBoundingClientRect();
  return { top: Math.max(0, box.top), bottom: Math.min(window.innerHeight, box.bottom) };
}

// Draws the rows that belong in view and the spacers between them; tells whether anything in the
// list changed (so the new rows want measuring).
function place(state, measured) {
  const { list, wanted, heights } = state;
  const guess = guessedHeight(state);
  const gap = measured ? measured.gap : 0;
  const tops = new Array(wanted.length);
  const sizes = new Array(wanted.length);
  let y = 0;
  for (let i = 0; i < wanted.length; i++) {
    tops[i] = y;
    const known = heights.get(wanted[i].key);
    sizes[i] = known && known.look === wanted[i].look ? known.px : guess;
    y += sizes[i] + gap;
  }
  const total = wanted.length ? y - gap : 0;

  // Hidden, the list draws what a first screen of the window would show, and no more: every row
  // in the page is laid out in the task that shows the view, and the rest of the margin follows
  // in the frame after, once the list is measured.
  const from = measured ? measured.from - measured.margin : 0;
  const to = measured ? measured.to + measured.margin : window.innerHeight;
  const chosen = [];
  for (let i = 0; i < wanted.length; i++) {
    const inView = tops[i] + sizes[i] >= from && tops[i] <= to;
    if (inView || isHeld(state, wanted[i].key)) chosen.push(i);
  }

  const nodes = [];
  let spacerAt = 0;
  const spacer = (height) => {
    let node = state.spacers[spacerAt];
    if (!node) {
      node = document.createElement("div");
      node.setAttribute("aria-hidden", "true");
      node.className = "row-spacer";
      state.spacers.push(node);
    }
    spacerAt++;
    const px = Math.max(0, Math.round(height)) + "px";
    if (node.style.height !== px) node.style.height = px;
    nodes.push(node);
  };
  let end = null;
  const keep = new Map();
  for (const i of chosen) {
    if (end === null && i > 0) spacer(tops[i] - gap);
    else if (end !== null && i !== end.index + 1) spacer(tops[i] - end.bottom - 2 * gap);
    const { item, key, look } = wanted[i];
    let shown = state.shown.get(key);
    if (!shown || shown.look !== look) shown = { row: state.rows.build(item), look };
    keep.set(key, shown);
    setAttributeIfNew(shown.row, "role", "listitem");
    setAttributeIfNew(shown.row, "aria-setsize", String(wanted.length));
    setAttributeIfNew(shown.row, "aria-posinset", String(i + 1));
    nodes.push(shown.row);
    end = { index: i, bottom: tops[i] + sizes[i] };
  }
  if (end !== null && end.index < wanted.length - 1) spacer(total - end.bottom - gap);
  else if (end === null && wanted.length) spacer(total);

  let changed = false;
  const wantedNodes = new Set(nodes);
  for (const node of Array.from(list.childNodes)) {
    if (!wantedNodes.has(node)) {
      node.remove();
      changed = true;
    }
  }
  // Only a node out of its place moves: an unchanged list sees no change at all.
  for (let at = 0; at < nodes.length; at++) {
    const here = list.childNodes[at] || null;
    if (here !== nodes[at]) {
      list.insertBefore(nodes[at], here);
      changed = true;
    }
  }
  state.spacers.length = spacerAt;
  state.shown = keep;
  return changed && measured !== null;
}

function guessedHeight(state) {
  if (!state.heights.size) return FIRST_GUESS_PX;
  let sum = 0;
  for (const height of state.heights.values()) sum += height.px;
  return sum / state.heights.size;
}

function isHeld(state, key) {
  const shown = state.shown.get(key);
  if (!shown) return false;
  if (shown.row.contains(document.activeElement)) return true;
  return !!(state.rows.held && state.rows.held(shown.row));
}

function setAttributeIfNew(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

// The first drawn row in view and where it is on screen, so that rows drawn, taken out or
// measured above it leave it where the producer sees it. At the very top nothing is held: a row
// new at the top shows, as it would in a list drawn whole.
function anchorRow(state) {
  if (!state.list.getClientRects().length) return null;
  const scroller = scrollerOf(state.list);
  if (!scroller || scroller.scrollTop === 0) return null;
  const view = viewBox(state.list);
  for (const [key, shown] of state.shown) {
    const box = shown.row.getBoundingClientRect();
    if (box.bottom > view.top) return { key, top: box.top };
  }
  return null;
}

function keepInPlace(state, anchor) {
  const shown = state.shown.get(anchor.key);
  if (!shown) return;
  const moved = shown.row.getBoundingClientRect().top - anchor.top;
  if (Math.abs(moved) < 1) return;
  const scroller = scrollerOf(state.list);
  if (scroller) scroller.scrollTop += moved;
}

function scrollerOf(list) {
  for (let node = list.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return document.scrollingElement;
}
