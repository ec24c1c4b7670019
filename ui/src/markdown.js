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
// character. Spans that cross are split so the elements always nest.
function renderInline(line, parent) {
  const chars = [];
  const bold = /\*\*(.+?)\*\*/g;
  let at = 0;
  for (let m; (m = bold.exec(line));) {
    for (const c of line.slice(at, m.index)) chars.push({ c, bold: false });
    for (const c of m[1]) chars.push({ c, bold: true });
    at = m.index + m[0].length;
  }
  for (const c of line.slice(at)) chars.push({ c, bold: false });

  const plain = chars.map((x) => x.c).join("");
  const marked = [];
  const code = /`(.+?)`/g;
  // chars holds code points; plain indexes code units, so walk both together.
  const unitToChar = [];
  chars.forEach((x, i) => { for (let k = 0; k < x.c.length; k++) unitToChar.push(i); });
  const inCode = new Array(chars.length).fill(false);
  const dropped = new Array(chars.length).fill(false);
  for (let m; (m = code.exec(plain));) {
    const open = unitToChar[m.index];
    const close = unitToChar[m.index + m[0].length - 1];
    dropped[open] = dropped[close] = true;
    for (let i = open + 1; i < close; i++) inCode[i] = true;
  }
  chars.forEach((x, i) => { if (!dropped[i]) marked.push({ c: x.c, bold: x.bold, code: inCode[i] }); });

  let i = 0;
  while (i < marked.length) {
    const { bold: b, code: k } = marked[i];
    let text = "";
    while (i < marked.length && marked[i].bold === b && marked[i].code === k) text += marked[i++].c;
    let node = document.createTextNode(text);
    if (k) node = wrapIn("code", node);
    if (b) node = wrapIn("strong", node);
    parent.append(node);
  }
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
