// A long saved conversation put on screen newest first, a task at a time: drawn in one go, 500
// messages held the page for hundreds of milliseconds before anything showed. The newest go in
// at once, at the area's end, and the older ones above them in steps, each a task of its own
// kept well under the 50 ms a task may take.

// What one step may spend building its blocks and laying them out. Steps are sized by this time
// alone: a message's layout takes a few milliseconds on a busy machine, and the least count of
// eight blocks a step there was made such a machine's steps run past the 50 ms a task may take.
const STEP_MS = 10;
// Blocks of the first step, before the cost of one is known: about a screenful of messages, drawn
// in the task that shows the area (which lays out the whole view besides).
const FIRST_STEP_ITEMS = 6;
// The engine's clock tells time in whole milliseconds: a step's time counts as at least this, and
// a step holds at most twice the blocks of the one before, so a step misread as free cannot make
// the next one draw all that is left in one task.
const CLOCK_STEP_MS = 1;
const STEP_GROWTH = 2;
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
  let lastCount = 0;
  return new Promise((resolve) => {
    const step = () => {
      if (fills.get(area) !== fill || (oldest && oldest.parentNode !== area)) return resolve(false);
      const started = performance.now();
      const follow = !oldest || scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < FOLLOW_DISTANCE_PX;
      const before = oldest ? oldest.getBoundingClientRect().top : 0;
      const most = msPerItem > 0 ? Math.max(1, Math.min(Math.floor(STEP_MS / msPerItem), STEP_GROWTH * lastCount)) : FIRST_STEP_ITEMS;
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
      if (batch.length) {
        msPerItem = Math.max(performance.now() - started, CLOCK_STEP_MS) / batch.length;
        lastCount = batch.length;
      }
      if (next > 0) setTimeout(step, 0);
      else {
        fills.delete(area);
        resolve(true);
      }
    };
    step();
  });
}
