// as: ui/src/usage.js
// expect: touches the document when imported
import { $ } from "./helpers.js";
const meter = $("#usage-meter");
export function showUsage(n) {
  meter.textContent = String(n);
}
