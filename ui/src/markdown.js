// The answer's small Markdown subset: paragraphs, bullet and numbered lists,
// **bold** and `code`. It builds elements from text nodes, so nothing the
// assistant writes can ever become markup; headings, links, tables and fences
// show as their characters.

const LONG_DASH = /\s*\u2014\s*/g;
const BULLET_LINE = /^[-*]\s/;
const NUMBERED_LINE = /^(\d+)[.)]\s/;

function lineKind(line) {
  if (BULLET_LINE.test(line)) return "ul";
  if (NUMBERED_LINE.test(line)) return "ol";
  return "p";
}

// Answers a fragment holding the rendering of the whole raw text.
export function renderMarkdown(raw) {
  const fragment = document.createDocumentFragment();
  const text = String(raw == null ? "" : raw).replace(LONG_DASH, ", ");
  for (const block of text.split(/\n{2,}/)) {
    let run = null;
    for (const line of block.split("\n")) {
      if (!line.trim()) continue;
      const kind = lineKind(line);
      if (!run || run.kind !== kind) {
        run = { kind, node: document.createElement(kind), lines: 0 };
        if (kind === "ol") {
          const first = Number(NUMBERED_LINE.exec(line)[1]);
          if (first > 1) run.node.setAttribute("start", String(first));
        }
        fragment.append(run.node);
      }
      if (kind === "p") {
        if (run.lines > 0) run.node.append(document.createElement("br"));
        renderInline(line, run.node);
      } else {
        const marker = kind === "ul" ? BULLET_LINE : NUMBERED_LINE;
        const item = document.createElement("li");
        renderInline(line.replace(marker, ""), item);
        run.node.append(item);
      }
      run.lines++;
    }
  }
  return fragment;
}

// Appends one line's text to parent: "**" pairs become bold, then backtick
// pairs become code, each the shortest match from the left around at least one
// character. Spans that cross are split so the elements always nest. A streamed
// answer renders tens of kilobytes in one frame, so the marks are kept as one
// flag per code unit and the text is cut in runs, not built a character at a time.
const BOLD = 1;
const CODE = 2;
const DROPPED = 4;

function renderInline(line, parent) {
  let plain = "";
  const boldSpans = [];
  const bold = /\*\*(.+?)\*\*/g;
  let at = 0;
  for (let m; (m = bold.exec(line));) {
    plain += line.slice(at, m.index);
    boldSpans.push(plain.length, plain.length + m[1].length);
    plain += m[1];
    at = m.index + m[0].length;
  }
  plain += line.slice(at);

  const marks = new Uint8Array(plain.length);
  for (let i = 0; i < boldSpans.length; i += 2) marks.fill(BOLD, boldSpans[i], boldSpans[i + 1]);
  const code = /`(.+?)`/g;
  for (let m; (m = code.exec(plain));) {
    const close = m.index + m[0].length - 1;
    marks[m.index] |= DROPPED;
    marks[close] |= DROPPED;
    for (let i = m.index + 1; i < close; i++) marks[i] |= CODE;
  }

  // Runs of the same marks, the dropped backticks left out (so runs on both sides of one join).
  let kind = -1;
  let pieces = [];
  let from = 0;
  const flush = () => {
    if (kind < 0) return;
    let node = document.createTextNode(pieces.join(""));
    if (kind & CODE) node = wrapIn("code", node);
    if (kind & BOLD) node = wrapIn("strong", node);
    parent.append(node);
  };
  for (let i = 0; i < plain.length; i++) {
    const mark = marks[i];
    if (mark === kind) continue;
    if (from < i) pieces.push(plain.slice(from, i));
    from = i + 1;
    if (mark & DROPPED) continue;
    flush();
    kind = mark;
    pieces = [];
    from = i;
  }
  if (from < plain.length) pieces.push(plain.slice(from));
  flush();
}

function wrapIn(tag, child) {
  const node = document.createElement(tag);
  node.append(child);
  return node;
}

// Draws a text that grows at its end (a streamed answer) into one element, a slice at a time if
// need be, so that the element always holds exactly renderMarkdown of a start of the text: the
// whole text once drawing has caught up, else a start that ends at a settled block boundary.
// Blocks are rendered on their own, so the text before a blank line whose neighbours can no longer
// join it (no long dash on either side of its white space, more text after it) keeps its elements
// and only the unsettled tail is rendered again.
export class MarkdownStream {
  constructor(target) {
    this.target = target;
    this.settled = "";   // the text whose rendering is the first settledNodes children
    this.settledNodes = 0;
    this.drawn = "";     // the text whose rendering the target holds
  }

  // Draws all of text at once.
  show(text) {
    this.advance(text, Infinity, true);
  }

  // Draws more of text, rendering at most `budget` UTF-16 units beyond the settled text: all of it
  // when the rest fits, else up to the last settled block boundary that fits. When not even the
  // next block fits, that block alone is drawn if `atLeastOneBlock` is set, else nothing, so one
  // block longer than any budget cannot stop the drawing. Answers the units rendered; the target
  // holds renderMarkdown(text) once `drawn` equals text.
  advance(text, budget, atLeastOneBlock) {
    const value = String(text == null ? "" : text);
    if (value === this.drawn) return 0;
    if (!value.startsWith(this.settled)) {
      this.settled = "";
      this.settledNodes = 0;
    }
    const tail = value.slice(this.settled.length);
    let end = tail.length;
    if (end > budget) {
      end = settledEnd(tail.slice(0, budget));
      if (end === 0) {
        if (!atLeastOneBlock) return 0;
        end = firstSettledEnd(tail) || tail.length;
      }
    }
    const target = this.target;
    while (target.childNodes.length > this.settledNodes) target.lastChild.remove();
    const drawn = tail.slice(0, end);
    const cut = end === tail.length ? settledEnd(drawn) : end;
    if (cut > 0) {
      target.append(renderMarkdown(drawn.slice(0, cut)));
      this.settled += drawn.slice(0, cut);
      this.settledNodes = target.childNodes.length;
    }
    if (cut < drawn.length) target.append(renderMarkdown(drawn.slice(cut)));
    this.drawn = this.settled + drawn.slice(cut);
    return end;
  }
}

const SPACE = /\s/;

// Where the run of line feeds found at `at` ends, when the text before it renders the same
// whatever follows: the white space around the run touches no long dash (which would swallow
// the boundary), and a character other than white space follows. 0 when it does not.
function boundaryEnd(text, at) {
  let cut = at;
  while (text[cut] === "\n") cut++;
  let after = cut;
  while (after < text.length && SPACE.test(text[after])) after++;
  if (after >= text.length || text[after] === "\u2014") return 0;
  let before = at;
  while (before > 0 && SPACE.test(text[before - 1])) before--;
  if (before > 0 && text[before - 1] === "\u2014") return 0;
  return cut;
}

// The end of the longest start of text that renders the same whatever follows it, or 0.
function settledEnd(text) {
  for (let at = text.lastIndexOf("\n\n"); at >= 0; at = at > 0 ? text.lastIndexOf("\n\n", at - 1) : -1) {
    const cut = boundaryEnd(text, at);
    if (cut > 0) return cut;
  }
  return 0;
}

// The end of the shortest start of text that renders the same whatever follows it, or 0.
function firstSettledEnd(text) {
  for (let at = text.indexOf("\n\n"); at >= 0; at = text.indexOf("\n\n", at + 1)) {
    const cut = boundaryEnd(text, at);
    if (cut > 0) return cut;
  }
  return 0;
}
