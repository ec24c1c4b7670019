// as: ui/src/markdown.js
// expect: touches the document when imported
const scratch = document.createElement("div");
export function render(text) {
  scratch.textContent = text;
  return scratch.innerHTML;
}
