// A deep link that starts the program, or reaches it while it runs, lands on
// the view it points to; the boot's own landing never takes that view away.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, settled, activeView } = require("./harness.js");
const { ACCOUNT_ANSWERS } = require("./fake-bridge.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const LINKS = {
  recovery: { url: "tavrine-studio://auth-callback#access_token=RECOVER&type=recovery", title: "Set a new password" },
  invite: { url: "tavrine-studio://auth-callback#access_token=INVITE&type=invite", title: "Welcome to Tavrine Studio" },
  // A session link is taken only while a Google sign-in started here waits: alone it changes nothing.
  session: { url: "tavrine-studio://auth-callback#access_token=a&refresh_token=r&expires_in=3600", title: null },
};

for (const [kind, link] of Object.entries(LINKS)) {
  for (const signedIn of [true, false]) {
    const answers = Object.assign({}, ACCOUNT_ANSWERS, signedIn ? {} : { has_account: { value: false } });
    const who = signedIn ? "signed in" : "signed out";

    test(`the ${kind} link that starts the program, ${who}, keeps its view after the boot`, async () => {
      const page = await h.open({ bridge: { answers, startUrls: [link.url] }, storage: { welcomed: "true" } });
      await settled(page);
      if (link.title) {
        assert.equal(await activeView(page), "view-account");
        assert.equal(await page.isVisible("#reset-card"), true);
        assert.equal(await page.textContent("#reset-title"), link.title);
        assert.equal(await page.isVisible("#acct-body"), signedIn);
      } else {
        assert.equal(await activeView(page), "view-assistant");
        assert.equal(await page.isHidden("#reset-card"), true);
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });

    test(`the ${kind} link while the program runs, ${who}, shows at once`, async () => {
      const page = await h.open({ bridge: { answers }, storage: { welcomed: "true" } });
      assert.equal(await activeView(page), "view-assistant");
      await page.evaluate((url) => __fake.emit("deep-link", url), link.url);
      // The card is drawn by the event itself, with no read in between.
      assert.equal(await activeView(page), link.title ? "view-account" : "view-assistant");
      assert.equal(await page.isVisible("#reset-card"), !!link.title);
      if (link.title) assert.equal(await page.textContent("#reset-title"), link.title);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
}

test("a password link that starts a first run keeps its card in place of the welcome guide", async () => {
  const page = await h.open({ bridge: { answers: Object.assign({}, ACCOUNT_ANSWERS, { has_account: { value: false } }), startUrls: [LINKS.recovery.url] } });
  await settled(page);
  assert.equal(await activeView(page), "view-account");
  assert.equal(await page.isVisible("#reset-card"), true);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
