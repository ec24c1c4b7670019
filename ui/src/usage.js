// Credit usage: how much of the month's credit is used, in percentages and
// dates only. The ring gauge in the chat head with its panel, the warning
// above the composer and the sidebar meter all read the credit balance. The
// day labels of the credit cycle are here too, for the account's views.

import { $, once, store } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { DAY_MS, previewAccount } from "./preview.js";
import { hasAccount, signedInAccess } from "./session.js";

export const DAY = DAY_MS;
const dayLabelFormat = once(() => new Intl.DateTimeFormat("en-US", { month: "long", day: "numeric" }));
const dayLabelWithYearFormat = once(() => new Intl.DateTimeFormat("en-US", { month: "long", day: "numeric", year: "numeric" }));

// "October 7", or "October 7, 2027" outside the current year; English whatever
// the system's locale, so the translation layer can find it.
export function dayLabel(time) {
  const date = new Date(time);
  return date.getFullYear() === new Date().getFullYear() ? dayLabelFormat().format(date) : dayLabelWithYearFormat().format(date);
}

const usage = { pct: null, end: null, plan: "Your plan" };

const RING_CIRCUMFERENCE = 2 * Math.PI * 7.5;
const HIGH_PCT = 90;
const POP_WIDTH = 280;
const POP_MARGIN = 8;
const POP_GAP = 6;

export function numberOr0(value) {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
}

// Percent used, one rule for every display; the value stays exact and only its text is rounded.
export function percentUsed(profile) {
  const plan = (profile && profile.plans) || {};
  const total = numberOr0(plan.monthly_credit_usd);
  if (total <= 0) return 100;
  const left = Math.min(Math.max(numberOr0(profile.credit_usd), 0), total);
  return Math.min(100 * (1 - left / total), 100);
}

// Never overstates what is used: 99.9 reads 99%, a first answer's fraction "<1%".
export function fmtPct(p) {
  if (p <= 0) return "0%";
  if (p >= 100) return "100%";
  if (p < 1) return "<1%";
  return Math.min(Math.floor(p + 0.000000001), 99) + "%";
}

export function timeOf(iso) {
  if (typeof iso !== "string" || !iso) return null;
  const time = Date.parse(iso);
  return Number.isFinite(time) ? time : null;
}

export function refill() {
  return usage.end === null ? "next month" : dayLabel(usage.end);
}

function balanceProfile() {
  return NATIVE ? native.creditBalance() : Promise.resolve(previewAccount().profile);
}

export async function refreshCreditMeter() {
  if (!signedInAccess()) {
    usage.pct = null;
    paintUsage();
    return;
  }
  if (!hasAccount()) return;
  let profile;
  try {
    profile = await balanceProfile();
  } catch (e) {
    // Signed in with no figure yet: the meter stands empty until a read succeeds.
    if (usage.pct === null && signedInAccess()) showEmptyMeter();
    return;
  }
  if (!profile || typeof profile !== "object" || !signedInAccess()) return;
  const plan = profile.plans || {};
  usage.pct = percentUsed(profile);
  usage.end = timeOf(profile.credit_reset_at);
  usage.plan = typeof plan.name === "string" && plan.name ? plan.name : "Your plan";
  paintUsage();
}

export function creditSentence(pct, when) {
  return pct >= 100
    ? `All of this month's credit is used. It refills on ${when}.`
    : `${fmtPct(pct)} of this month's credit used. It refills on ${when}.`;
}

export function paintBar(fill, pct) {
  fill.style.width = `${pct}%`;
  fill.classList.toggle("low", pct >= HIGH_PCT);
}

function showEmptyMeter() {
  paintBar($("#credit-meter-fill"), 0);
  $("#credit-meter-label").textContent = "";
  $("#credit-meter").hidden = false;
}

function paintUsage() {
  const known = signedInAccess() && usage.pct !== null;
  $("#usage-btn").hidden = !known;
  $("#credit-meter").hidden = !known;
  if (!known) {
    closeUsagePop();
    $("#usage-warn").hidden = true;
    return;
  }
  const pct = usage.pct;
  const high = pct >= HIGH_PCT;

  const ring = $("#usage-ring");
  ring.style.strokeDasharray = `${(pct / 100) * RING_CIRCUMFERENCE} ${RING_CIRCUMFERENCE}`;
  const gauge = $("#usage-btn");
  gauge.classList.toggle("high", high);
  gauge.setAttribute("aria-label", `Credit used this month: ${fmtPct(pct)}`);
  gauge.title = "Credit used this month";
  $("#usage-pct").textContent = fmtPct(pct);

  $("#usage-plan").textContent = usage.plan;
  paintBar($("#usage-fill"), pct);
  $("#usage-line").textContent = creditSentence(pct, refill());

  paintBar($("#credit-meter-fill"), pct);
  $("#credit-meter-label").textContent = `${usage.plan}: ${fmtPct(pct)} used`;

  paintWarning(pct);
}

// ---------- The warning ----------

function warningLevel(pct) {
  if (pct >= 100) return "full";
  return pct >= HIGH_PCT ? "high" : null;
}

// Kept per refill and level, so a dismissed warning comes back at the next
// level and in the next cycle; the label is always English, so the key does
// not change with the language.
function paintWarning(pct) {
  const warn = $("#usage-warn");
  const level = warningLevel(pct);
  const key = `${refill()}:${level}`;
  if (!level || store.get("usageWarnDismissed", null) === key) {
    warn.hidden = true;
    return;
  }
  const head = level === "full" ? "You've used all of this month's credit." : `You've used ${fmtPct(pct)} of this month's credit.`;
  $("#usage-warn-text").textContent = `${head} It refills on ${refill()}.`;
  warn.dataset.key = key;
  warn.hidden = false;
}

// ---------- The panel ----------

function placeUsagePop() {
  const pop = $("#usage-pop");
  const area = $(".main").getBoundingClientRect();
  const gauge = $("#usage-btn").getBoundingClientRect();
  const width = Math.min(POP_WIDTH, area.width - 2 * POP_MARGIN);
  pop.style.width = `${width}px`;
  pop.style.left = `${Math.max(area.left + POP_MARGIN, Math.min(gauge.left, area.right - width - POP_MARGIN))}px`;
  pop.style.top = `${gauge.bottom + POP_GAP}px`;
}

function closeUsagePop() {
  $("#usage-pop").hidden = true;
}

// The credit gauge's panel and the usage warning: opening, closing, and closing on a click
// elsewhere, Escape or a new width.
export function mountUsage() {
  $("#usage-warn-close").addEventListener("click", () => {
    const warn = $("#usage-warn");
    store.set("usageWarnDismissed", warn.dataset.key);
    warn.hidden = true;
  });
  $("#usage-btn").addEventListener("click", (event) => {
    event.stopPropagation();
    const pop = $("#usage-pop");
    if (!pop.hidden) {
      closeUsagePop();
      return;
    }
    pop.hidden = false;
    placeUsagePop();
  });
  document.addEventListener("click", (event) => {
    const pop = $("#usage-pop");
    if (pop.hidden) return;
    if (!(event.target instanceof Node) || !pop.contains(event.target) || event.target.closest("#usage-account")) {
      closeUsagePop();
    }
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") closeUsagePop();
  });
  window.addEventListener("resize", () => {
    if (!$("#usage-pop").hidden) placeUsagePop();
  });
}
