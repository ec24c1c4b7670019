// as: ui/src/stray.js
// expect: stands in no row
export const stray = 1;
