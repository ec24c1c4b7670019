// The chat's invitation and the second password field's placeholder fit their
// fields on one line in every language, however the view came on screen: after
// the welcome guide, after a language change and after sign-in.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, drawn, placeholderFit } = require("./harness.js");
const { ACCOUNT_ANSWERS } = require("./fake-bridge.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const LANGUAGES = ["en", "de", "ja"];
const WIDTHS = [460, 1280];
const LONG = { en: "Ask Tavrine anything about your session…", de: "Frag Tavrine alles über deine Session…",
  ja: "セッションについて Tavrine に何でも聞いてください…" };

async function assertInvitationFits(page, lang, width, when) {
  await page.waitForSelector("#view-assistant.active #chat-input");
  await drawn(page);
  const fit = await page.evaluate(placeholderFit, "#chat-input");
  assert.ok(fit.text <= fit.inner, `${lang} at ${width} ${when}: ${JSON.stringify(fit)}`);
  // A wide window has room for the whole invitation.
  if (width === 1280) assert.equal(fit.placeholder, LONG[lang], `${lang} at ${width} ${when}`);
}

const SIGNED_IN = { answers: ACCOUNT_ANSWERS };

const ROUTES = {
  "after the welcome guide": async (lang, viewport) => {
    const page = await h.open({ query: "?welcome", viewport, bridge: SIGNED_IN, storage: { language: JSON.stringify(lang) } });
    await page.evaluate(() => __page.welcomeGo(3));
    await page.click("#welcome-start");
    return page;
  },
  "after a language change": async (lang, viewport) => {
    const page = await h.open({ viewport, bridge: SIGNED_IN, storage: { welcomed: "true" } });
    await page.evaluate(() => __page.show("settings"));
    await page.selectOption("#language", lang);
    await page.waitForFunction((l) => document.documentElement.lang === l, lang);
    await page.evaluate(() => __page.show("assistant"));
    return page;
  },
  "after sign-in": async (lang, viewport) => {
    const page = await h.open({ viewport, storage: { welcomed: "true", language: JSON.stringify(lang) },
      bridge: { answers: Object.assign({}, ACCOUNT_ANSWERS, { has_account: { value: false } }) } });
    await page.evaluate(() => __page.show("account"));
    await page.fill("#login-email", "producer@example.com");
    await page.fill("#login-password", "secret pw");
    await page.click("#login-submit");
    await page.waitForFunction(() => document.body.dataset.access === "ok");
    await page.evaluate(() => __page.show("assistant"));
    return page;
  },
};

for (const [when, reach] of Object.entries(ROUTES)) {
  test(`the chat's invitation fits its field ${when}`, async () => {
    for (const lang of LANGUAGES) {
      for (const width of WIDTHS) {
        const page = await reach(lang, { width, height: 860 });
        await assertInvitationFits(page, lang, width, when);
        await page.context().close();
      }
    }
  });
}

test("the password fields' placeholders fit when the language changes while My account is hidden", async () => {
  for (const lang of LANGUAGES) {
    for (const width of [460, 1280]) {
      const page = await h.open({ viewport: { width, height: 860 }, bridge: SIGNED_IN, storage: { welcomed: "true" } });
      // Chosen while the account view is hidden, then shown.
      await page.evaluate(() => __page.show("settings"));
      await page.selectOption("#language", lang);
      await page.waitForFunction((l) => document.documentElement.lang === l, lang);
      await page.evaluate(() => __page.show("account"));
      await page.waitForSelector("#account-confirm-password");
      await drawn(page);
      for (const field of ["#account-new-password", "#account-confirm-password"]) {
        const fit = await page.evaluate(placeholderFit, field);
        assert.ok(fit.text <= fit.inner, `${lang} at ${width} ${field}: ${JSON.stringify(fit)}`);
      }
      await page.context().close();
    }
  }
});
