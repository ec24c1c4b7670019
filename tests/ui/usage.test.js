// Credit usage: the percent rule and its text, the gauge with its panel, the
// warning and its dismissal, the sidebar meter, and My account's credit card.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, settled } = require("./harness.js");
const { ACCOUNT_ANSWERS } = require("./fake-bridge.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const WIDE = { width: 1280, height: 860 };

function balance(left, resetAt = "2030-01-01T00:00:00Z", monthly = 10) {
  return { value: { credit_usd: left, credit_reset_at: resetAt, plans: { name: "Pro", monthly_credit_usd: monthly } } };
}

async function readings(page) {
  return page.evaluate(() => ({
    gauge: document.getElementById("usage-btn").hidden ? null : document.getElementById("usage-btn").getAttribute("aria-label"),
    high: document.getElementById("usage-btn").classList.contains("high"),
    meter: document.getElementById("credit-meter-label").textContent,
    line: document.getElementById("usage-line").textContent,
    warning: document.getElementById("usage-warn").hidden ? null : document.getElementById("usage-warn-text").textContent,
  }));
}

test("fmtPct and the percent rule", async () => {
  const page = await h.open();
  const texts = await page.evaluate(() => [0, -3, 0.4, 1, 89.99, 99.99, 100, 140, 100 * (1 - 0.7 / 1)].map(__page.fmtPct));
  assert.deepEqual(texts, ["0%", "0%", "<1%", "1%", "89%", "99%", "100%", "100%", "30%"]);
  const used = await page.evaluate(() => [
    { credit_usd: 12, plans: { monthly_credit_usd: 10 } },
    { credit_usd: -2, plans: { monthly_credit_usd: 10 } },
    { credit_usd: 5, plans: { monthly_credit_usd: 0 } },
    { credit_usd: 5, plans: {} },
    { credit_usd: "x", plans: { monthly_credit_usd: 10 } },
    { credit_usd: 2.5, plans: { monthly_credit_usd: 10 } },
  ].map(__page.percentUsed));
  assert.deepEqual(used, [0, 100, 100, 100, 100, 75]);
  await page.context().close();
});

test("counts are written as the en-US number format writes them, with or without a formatter", async () => {
  const page = await h.open();
  const cases = [0, 7, 999, 1000, 1234567, -0, -5, 0.5, 999.5, 12.75, NaN, Infinity];
  const [ours, formatter] = await page.evaluate((numbers) => {
    const format = new Intl.NumberFormat("en-US");
    return [numbers.map(__page.fmt), numbers.map((n) => format.format(n))];
  }, cases);
  assert.deepEqual(ours, formatter);
  await page.context().close();
});

test("the preview's usage=N table on the gauge, its panel, the sidebar meter and the warning", async () => {
  const now = new Date("2026-03-01T12:00:00Z").getTime();
  const refill = "March 13";
  const cases = [
    ["0", "0%", false, null],
    ["0.4", "<1%", false, null],
    ["57", "57%", false, null],
    ["89.99", "89%", false, null],
    ["90", "90%", true, `You've used 90% of this month's credit. It refills on ${refill}.`],
    ["100", "100%", true, `You've used all of this month's credit. It refills on ${refill}.`],
    ["abc", "100%", true, `You've used all of this month's credit. It refills on ${refill}.`],
  ];
  for (const [n, text, high, warning] of cases) {
    const page = await h.open({ query: `?usage=${n}`, viewport: WIDE, clockAt: now, timezoneId: "UTC" });
    const got = await readings(page);
    const line = text === "100%" ? `All of this month's credit is used. It refills on ${refill}.`
      : `${text} of this month's credit used. It refills on ${refill}.`;
    assert.deepEqual(got, { gauge: `Credit used this month: ${text}`, high, meter: `Pro: ${text} used`, line, warning }, n);
    assert.equal(await page.isVisible("#credit-meter"), true, n);
    await page.context().close();
  }
});

test("a dismissed warning comes back at the next level and at the next refill", async () => {
  const page = await h.open({ bridge: { answers: Object.assign({}, ACCOUNT_ANSWERS, { credit_balance: balance(0.8, "2030-01-01T00:00:00Z") }) },
    storage: { welcomed: "true" } });
  await page.waitForSelector("#usage-warn:not([hidden])");
  assert.equal(await page.textContent("#usage-warn-text"), "You've used 92% of this month's credit. It refills on January 1, 2030.");
  await page.click("#usage-warn-close");
  assert.equal(await page.isHidden("#usage-warn"), true);
  assert.equal(await page.evaluate(() => localStorage.getItem("usageWarnDismissed")), JSON.stringify("January 1, 2030:high"));

  const reread = async (answer) => {
    await page.evaluate((a) => __fake.answer("credit_balance", a), answer);
    await page.evaluate(() => __page.refreshCreditMeter());
  };
  await reread(balance(0.5));
  assert.equal(await page.isHidden("#usage-warn"), true, "the same level of the same cycle stays dismissed");
  await reread(balance(0));
  assert.equal(await page.textContent("#usage-warn-text"), "You've used all of this month's credit. It refills on January 1, 2030.");
  assert.equal(await page.isVisible("#usage-warn"), true);
  await page.click("#usage-warn-close");
  await reread(balance(0.8, "2030-01-31T00:00:00Z"));
  assert.equal(await page.isVisible("#usage-warn"), true, "a new cycle warns again");
  assert.equal(await page.textContent("#usage-warn-text"), "You've used 92% of this month's credit. It refills on January 31, 2030.");

  // Unknown refill: "next month"; a failed read changes nothing; below 90 nothing warns.
  await reread(balance(0.8, "not a date"));
  assert.equal(await page.textContent("#usage-warn-text"), "You've used 92% of this month's credit. It refills on next month.");
  await reread({ error: "Could not connect" });
  assert.equal(await page.textContent("#usage-warn-text"), "You've used 92% of this month's credit. It refills on next month.");
  await reread(balance(5));
  assert.equal(await page.isHidden("#usage-warn"), true);
  assert.equal(await page.getAttribute("#usage-btn", "aria-label"), "Credit used this month: 50%");
  await page.context().close();
});

test("the gauge's ring and its panel: placement, outside click, Escape, resize", async () => {
  for (const viewport of [{ width: 460, height: 860 }, { width: 320, height: 600 }, WIDE]) {
    const page = await h.open({ query: "?usage=57", viewport });
    const dash = await page.evaluate(() => document.getElementById("usage-ring").style.strokeDasharray);
    const [arc, whole] = dash.split(" ").map(parseFloat);
    assert.ok(Math.abs(arc - 0.57 * 2 * Math.PI * 7.5) < 0.01 && Math.abs(whole - 2 * Math.PI * 7.5) < 0.01, dash);

    await page.click("#usage-btn");
    assert.equal(await page.isVisible("#usage-pop"), true);
    const box = await page.evaluate(() => {
      const area = document.querySelector(".main").getBoundingClientRect();
      const pop = document.getElementById("usage-pop").getBoundingClientRect();
      const gauge = document.getElementById("usage-btn").getBoundingClientRect();
      return { left: pop.left - area.left, right: area.right - pop.right, width: pop.width, top: pop.top - gauge.bottom };
    });
    assert.ok(box.left >= 8 - 0.5 && box.right >= 8 - 0.5, JSON.stringify(box));
    assert.ok(Math.abs(box.top - 6) < 0.5, JSON.stringify(box));
    assert.ok(box.width <= 280, JSON.stringify(box));
    if (viewport.width === 320) assert.ok(Math.abs(box.left - 8) < 0.5 && Math.abs(box.right - 8) < 0.5, JSON.stringify(box));

    await page.click("#usage-pop .usage-pop-title");
    assert.equal(await page.isVisible("#usage-pop"), true, "a click inside keeps it open");
    await page.click("#usage-btn");
    assert.equal(await page.isHidden("#usage-pop"), true, "the gauge closes it again");
    await page.click("#usage-btn");
    await page.click(".brand");
    assert.equal(await page.isHidden("#usage-pop"), true, "an outside click closes it");
    await page.click("#usage-btn");
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden("#usage-pop"), true, "Escape closes it");
    await page.context().close();
  }

  const page = await h.open({ query: "?usage=57", viewport: WIDE });
  await page.click("#usage-btn");
  await page.setViewportSize({ width: 400, height: 700 });
  await page.waitForFunction(() => {
    const area = document.querySelector(".main").getBoundingClientRect();
    return area.right - document.getElementById("usage-pop").getBoundingClientRect().right >= 7.5;
  });
  await page.click("#usage-account");
  assert.equal(await page.evaluate(() => document.querySelector(".view.active").id), "view-account");
  assert.equal(await page.isHidden("#usage-pop"), true);
  await page.context().close();
});

test("signed out, the credit displays hide and nothing is read", async () => {
  const page = await h.open({ bridge: { answers: Object.assign({}, ACCOUNT_ANSWERS, { has_account: { value: false } }) } });
  assert.equal(await page.isHidden("#usage-btn"), true);
  assert.equal(await page.isHidden("#credit-meter"), true);
  assert.deepEqual(await page.evaluate(() => __fake.callsOf("credit_balance").length), 0);
  await page.context().close();
});

// Europe/Berlin leaves winter time on 29 March 2026: that day has 23 hours.
const BERLIN = "Europe/Berlin";

async function creditCard(page) {
  return page.evaluate(() => ({
    bars: Array.from(document.querySelectorAll("#acct-usage .day-bar")).map((b) => ({
      height: b.style.height, kind: b.className.replace("day-bar", "").trim(), tip: b.title })),
    line: document.getElementById("account-credit-label").textContent,
    pace: document.getElementById("acct-pace").textContent,
    start: document.getElementById("acct-cycle-start").textContent,
    end: document.getElementById("acct-cycle-end").textContent,
  }));
}

async function openCard(now, profile, rows) {
  const overview = { email: "producer@example.com", provider: "email", plans: [], profile };
  const page = await h.open({
    bridge: { answers: Object.assign({}, ACCOUNT_ANSWERS, { account_overview: { value: overview }, account_usage: { value: rows } }) },
    storage: { welcomed: "true" }, timezoneId: BERLIN, clockAt: new Date(now).getTime(), viewport: WIDE,
  });
  await page.click('[data-view="account"]');
  await page.waitForFunction(() => __fake.callsOf("account_usage").length === 1 && document.querySelectorAll("#acct-usage .day-bar").length > 0);
  return page;
}

test("day bars follow local calendar days across a daylight-saving change", async () => {
  // The cycle: 11 March 09:00 (winter time) to 10 April 10:00 (summer time), both local.
  const profile = { credit_usd: 9.9, credit_reset_at: "2026-04-10T08:00:00Z", plans: { name: "Pro", monthly_credit_usd: 10 } };
  const rows = [
    { cost_usd: 0.02, created_at: "2026-03-11T07:59:00Z" }, // 08:59 on the first day, before the refill moment
    { cost_usd: 0.5, created_at: "2026-03-29T22:30:00Z" }, // 00:30 on 30 March local, 18.6 days after the start
    { cost_usd: 0.25, created_at: "2026-03-29T21:59:00Z" }, // 23:59 on 29 March local
    { cost_usd: 0.003, created_at: "2026-03-30T08:00:00Z" },
    { cost_usd: "0.4", created_at: "2026-03-15T08:00:00Z" }, // not a number: counts 0
    { cost_usd: 5, created_at: "2026-03-10T22:59:00Z" }, // 23:59 on 10 March: before the first day
    { cost_usd: 5, created_at: "2026-04-09T22:00:00Z" }, // 10 April local: the end's day, not counted
    { cost_usd: 5, created_at: "garbage" },
  ];
  const page = await openCard("2026-04-01T10:00:00Z", profile, rows);
  const card = await creditCard(page);
  assert.equal(card.bars.length, 30);
  assert.equal(card.start, "March 11");
  assert.equal(card.end, "April 10");
  // top = the largest of the day sums (0.5) and the even share (10 / 30).
  assert.deepEqual(card.bars[0], { height: "4%", kind: "", tip: "March 11: under 1% of your credit" });
  assert.deepEqual(card.bars[4], { height: "4%", kind: "", tip: "March 15: not used" });
  assert.deepEqual(card.bars[18], { height: "50%", kind: "", tip: "March 29: 3% of your credit" });
  assert.deepEqual(card.bars[19], { height: "100%", kind: "", tip: "March 30: 5% of your credit" });
  assert.deepEqual(card.bars[20], { height: "4%", kind: "", tip: "March 31: not used" });
  assert.deepEqual(card.bars[21], { height: "4%", kind: "today", tip: "April 1: not used" });
  assert.deepEqual(card.bars[22], { height: "4%", kind: "future", tip: "April 2" });
  assert.deepEqual(card.bars[29], { height: "4%", kind: "future", tip: "April 9" });
  assert.equal(card.line, "1% of this month's credit used. It refills on April 10.");
  await page.context().close();
});

test("the pace line: none early or with nothing spent, a date before the refill, or the whole cycle", async () => {
  const plan = { name: "Pro", monthly_credit_usd: 10 };
  const reset = "2026-07-31T10:00:00Z";
  const cases = [
    // now, credit left, pace line
    ["2026-07-02T10:00:00Z", 5, ""], // one day into the cycle
    ["2026-07-11T10:00:00Z", 10, ""], // nothing spent
    ["2026-07-16T10:00:00Z", 5, "At your pace, it lasts the whole cycle."], // half spent at half time
    ["2026-07-11T10:00:00Z", 4, "At your pace, it runs out around July 18, before it refills."],
    ["2026-07-11T10:00:00Z", 0, ""], // all used: the card's line says so instead
  ];
  for (const [now, left, pace] of cases) {
    const page = await openCard(now, { credit_usd: left, credit_reset_at: reset, plans: plan }, []);
    const card = await creditCard(page);
    assert.equal(card.pace, pace, `${now} ${left}`);
    if (left === 0) assert.equal(card.line, "All of this month's credit is used. It refills on July 31.");
    await page.context().close();
  }
});

test("a cycle without a refill date ends 30 days from now and its 30 bars start today", async () => {
  const page = await openCard("2026-10-05T09:00:00Z", { credit_usd: 10, plans: { name: "Pro", monthly_credit_usd: 10 } }, []);
  const card = await creditCard(page);
  assert.equal(card.bars.length, 30);
  assert.equal(card.start, "October 5");
  assert.equal(card.end, "November 4");
  assert.equal(card.bars[0].kind, "today");
  // The page's clock runs on from the pinned time, so "since" is that time give or take the boot.
  const since = await page.evaluate(() => __fake.callsOf("account_usage")[0].args.since);
  assert.match(since, /^2026-10-05T09:0\d:\d\d\.\d{3}Z$/);
  await page.context().close();
});

test("a failed first credit read leaves the sidebar meter standing empty", async () => {
  const page = await h.open({ viewport: { width: 1280, height: 860 }, storage: { welcomed: "true" },
    bridge: { answers: Object.assign({}, ACCOUNT_ANSWERS, { credit_balance: { error: "Cannot reach Tavrine. Check your internet connection." } }) } });
  await page.waitForFunction(() => document.body.dataset.access === "ok");
  await settled(page);
  assert.equal(await page.isVisible("#credit-meter"), true);
  assert.equal(await page.evaluate(() => document.getElementById("credit-meter-fill").style.width), "0%");
  assert.equal(await page.textContent("#credit-meter-label"), "");
  assert.equal(await page.isHidden("#usage-btn"), true);
  await page.context().close();
});

// The cycle's two dates under the day bars never run into each other: at the window's narrowest,
// in the languages whose dates are longest, with a cycle that ends in another year (its date then
// carries the year).
test("the credit card's two dates stay apart at 320 px", async () => {
  const problems = [];
  for (const lang of ["en", "de", "ja", "pt"]) {
    const page = await h.open({ viewport: { width: 320, height: 860 }, bridge: { answers: ACCOUNT_ANSWERS },
      storage: { welcomed: "true", language: JSON.stringify(lang) } });
    await settled(page);
    await page.evaluate(() => __page.show("account"));
    await page.waitForFunction(() => document.getElementById("acct-cycle-end").textContent !== "");
    const dates = await page.evaluate(() => {
      const [start, end] = ["acct-cycle-start", "acct-cycle-end"].map((id) => document.getElementById(id));
      const card = start.closest(".card").getBoundingClientRect();
      const [a, b] = [start, end].map((e) => e.getBoundingClientRect());
      // Apart: a clear gap between them on one line, or each on a line of its own.
      return { texts: [start.textContent, end.textContent], apart: a.right + 8 <= b.left || a.bottom <= b.top,
        inside: [a, b].every((r) => r.left >= card.left && r.right <= card.right) };
    });
    if (!dates.apart || !dates.inside) problems.push(`${lang}: ${JSON.stringify(dates)}`);
    await page.context().close();
  }
  assert.deepEqual(problems, []);
});
