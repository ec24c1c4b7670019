// My account's credit card: the bar and its sentence, the pace forecast and
// one bar per calendar day of the credit cycle, on the producer's own clock.

import { $, el } from "./helpers.js";
import { DAY, creditSentence, dayLabel, numberOr0, paintBar, percentUsed, timeOf } from "./usage.js";

const CYCLE_DAYS = 30;
const MAX_DAY_BARS = 31;
const PACE_MIN_DAYS = 2;

// The cycle ends at the next refill (30 days from now when that is unknown)
// and starts 30 days before its end.
export function cycleOf(profile) {
  const end = timeOf(profile && profile.credit_reset_at) ?? Date.now() + CYCLE_DAYS * DAY;
  return { start: end - CYCLE_DAYS * DAY, end };
}

// A time's local calendar day as a whole number, so that the bars follow the
// producer's days across daylight-saving changes.
function dayNumber(time) {
  const date = new Date(time);
  return Math.round(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / DAY);
}

function paceLine(spent, left, start, end) {
  const now = Date.now();
  const elapsed = (now - start) / DAY;
  // One busy evening is not a pace.
  if (elapsed < PACE_MIN_DAYS || !(spent > 0)) return "";
  const runsOut = now + (left / (spent / elapsed)) * DAY;
  return runsOut >= end
    ? "At your pace, it lasts the whole cycle."
    : `At your pace, it runs out around ${dayLabel(runsOut)}, before it refills.`;
}

function dayBars(rows, monthly, start, end) {
  const first = dayNumber(start);
  const count = Math.min(Math.max(dayNumber(end) - first, 1), MAX_DAY_BARS);
  const sums = new Array(count).fill(0);
  for (const row of rows) {
    const time = timeOf(row && row.created_at);
    if (time === null) continue;
    const index = dayNumber(time) - first;
    if (index < 0 || index >= count) continue;
    const cost = row.cost_usd;
    sums[index] += typeof cost === "number" && Number.isFinite(cost) ? cost : 0;
  }
  const top = Math.max(...sums, monthly / count, 0.000000001);
  const today = dayNumber(Date.now()) - first;
  const startDate = new Date(start);
  return sums.map((sum, i) => {
    const label = dayLabel(new Date(startDate.getFullYear(), startDate.getMonth(), startDate.getDate() + i));
    const share = monthly > 0 ? Math.round((sum / monthly) * 100) : 0;
    let tip;
    if (i > today) tip = label;
    else if (sum > 0) tip = share < 1 ? `${label}: under 1% of your credit` : `${label}: ${share}% of your credit`;
    else tip = `${label}: not used`;
    return {
      height: Math.max(4, Math.round((sum / top) * 100)),
      kind: i > today ? "future" : i === today ? "today" : "",
      tip,
    };
  });
}

export function renderCreditCard(profile, rows) {
  const safe = profile && typeof profile === "object" ? profile : {};
  const plan = safe.plans || {};
  const total = numberOr0(plan.monthly_credit_usd);
  const left = Math.min(Math.max(numberOr0(safe.credit_usd), 0), Math.max(total, 0));
  const used = percentUsed(safe);
  const cycle = cycleOf(safe);

  paintBar($("#account-credit-fill"), used);
  $("#account-credit-label").textContent = creditSentence(used, dayLabel(cycle.end));
  $("#acct-pace").textContent = used < 100 ? paceLine(total - left, left, cycle.start, cycle.end) : "";

  const bars = $("#acct-usage");
  bars.replaceChildren(...dayBars(rows, total, cycle.start, cycle.end).map((bar) => {
    const node = el("div", { class: bar.kind ? `day-bar ${bar.kind}` : "day-bar", title: bar.tip });
    node.style.height = `${bar.height}%`;
    return node;
  }));
  $("#acct-cycle-start").textContent = dayLabel(cycle.start);
  $("#acct-cycle-end").textContent = dayLabel(cycle.end);
}
