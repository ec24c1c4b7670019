// as: ui/src/native.js
// expect: imports chat.js from a row above it
import { chat } from "./chat.js";
export const busy = () => chat.busy;
