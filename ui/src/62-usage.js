// Credit usage.
// HOOK: the gauge, its panel, the warning and the sidebar meter's figures land
// here with their issue.

function refreshCreditMeter() {
  // HOOK: reads the balance and repaints the credit displays.
}
