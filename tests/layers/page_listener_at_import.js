// as: ui/src/row-list.js
// expect: binds a listener when imported
window.addEventListener("resize", () => {});
export function rows() {
  return [];
}
