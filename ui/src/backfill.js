// A long saved conversation put on screen newest first, a task at a time: drawn in one go, 500
// messages held the page for hundreds of milliseconds before anything showed. The newest go in
// at once, at the area's end, and the older ones above them in steps, each a task of its own
// kept well under the 50 ms a task may take.

// What one step may spend building its blocks and laying them out.
const STEP_MS = 12;
// Blocks of the first step, before the cost of one is known, and the fewest of any step: each
// step lays out the whole area again, so a step's few blocks more cost less than many more steps
// (a busy machine, its time measured with the pauses of others, would otherwise draw one a step).
const FIRST_STEP_ITEMS = 12;
const LEAST_STEP_ITEMS = 8;
const FOLLOW_DISTANCE_PX = 80;

// The fill under way in each area: a later fill of the same area, or anything that empties the
// area, ends the earlier one.
const fills = new WeakMap();

// Fills `area` after what it already holds (a divider, say) with the blocks `build` makes of each
// item (an array of nodes), in the items' order, the last items first. The first step runs in the
// caller's task and shows the end of `scroller` (the area, or the view that scrolls it); each
// later step puts older items above those drawn, keeping the scroller at its end when it is
// there, else keeping what the reader looks at in place. Answers a promise settled once every
// item is drawn, or once the fill was ended.
export function fillNewestFirst(area, items, build, scroller = area) {
  const fill = {};
  fills.set(area, fill);
  let next = items.length;
  let oldest = null;
  let msPerItem = 0;
  return new Promise((resolve) => {
    const step = () => {
      if (fills.get(area) !== fill || (oldest && oldest.parentNode !== area)) return resolve(false);
      const started = performance.now();
      const follow = !oldest || scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < FOLLOW_DISTANCE_PX;
      const before = oldest ? oldest.getBoundingClientRect().top : 0;
      const most = msPerItem > 0 ? Math.max(LEAST_STEP_ITEMS, Math.floor(STEP_MS / msPerItem)) : FIRST_STEP_ITEMS;
      const batch = [];
      while (next > 0 && batch.length < most) batch.push(build(items[--next]));
      const fragment = document.createDocumentFragment();
      for (let i = batch.length - 1; i >= 0; i--) fragment.append(...batch[i]);
      const first = fragment.firstChild;
      const below = oldest;
      if (below) below.before(fragment);
      else area.append(fragment);
      if (first) oldest = first;
      // Laid out here, so the step is measured with its layout. An area hidden meanwhile (the
      // reader went back to the list) fills on without moving what is shown instead.
      const shown = area.getClientRects().length > 0;
      if (shown && follow) scroller.scrollTop = scroller.scrollHeight;
      else if (shown) scroller.scrollTop += below.getBoundingClientRect().top - before;
      if (batch.length) msPerItem = (performance.now() - started) / batch.length;
      if (next > 0) setTimeout(step, 0);
      else {
        fills.delete(area);
        resolve(true);
      }
    };
    step();
  });
}
