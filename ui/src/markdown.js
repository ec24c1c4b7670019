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

// Draws a text that grows at its end (a streamed answer) into one element, so that the element
// always holds exactly renderMarkdown(text), while re-rendering only the unsettled tail. Blocks
// are rendered on their own, so the text before a blank line whose neighbours can no longer join
// it (no long dash on either side of its white space, more text after it) keeps its elements.
export class MarkdownStream {
  constructor(target) {
    this.target = target;
    this.settled = "";   // the text whose rendering is the first settledNodes children
    this.settledNodes = 0;
  }

  show(text) {
    const value = String(text == null ? "" : text);
    if (!value.startsWith(this.settled)) {
      this.settled = "";
      this.settledNodes = 0;
    }
    const target = this.target;
    while (target.childNodes.length > this.settledNodes) target.lastChild.remove();
    let tail = value.slice(this.settled.length);
    const cut = settledEnd(tail);
    if (cut > 0) {
      target.append(renderMarkdown(tail.slice(0, cut)));
      this.settled += tail.slice(0, cut);
      this.settledNodes = target.childNodes.length;
      tail = tail.slice(cut);
    }
    target.append(renderMarkdown(tail));
  }
}

const SPACE = /\s/;

// The end of the longest start of text that renders the same whatever follows it: it ends with
// a run of line feeds (a block boundary), the white space around that run touches no long dash
// (which would swallow the boundary), and a character other than white space follows. 0 when
// there is none.
function settledEnd(text) {
  for (let at = text.lastIndexOf("\n\n"); at >= 0; at = at > 0 ? text.lastIndexOf("\n\n", at - 1) : -1) {
    let cut = at;
    while (text[cut] === "\n") cut++;
    let after = cut;
    while (after < text.length && SPACE.test(text[after])) after++;
    if (after >= text.length || text[after] === "\u2014") continue;
    let before = at;
    while (before > 0 && SPACE.test(text[before - 1])) before--;
    if (before > 0 && text[before - 1] === "\u2014") continue;
    return cut;
  }
  return 0;
}
