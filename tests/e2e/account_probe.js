// Sign-in by password through the real window: the page's own sign-in card, the bridge, the
// devstack's backend and a private keyring; then, once the native side has it, sign-out.
// Runs once per page load.
(async () => {
  const { probe, say, bridge, until, screenshot, settled } = roadProbe;
  const visible = (id) => {
    const node = document.getElementById(id);
    return !!node && node.offsetParent !== null;
  };
  try {
    if (sessionStorage.getItem("probe-phase") !== "welcomed") {
      // Past the first-run guide, so a sign-in lands on My account.
      localStorage.setItem("welcomed", "true");
      sessionStorage.setItem("probe-phase", "welcomed");
      location.reload();
      return;
    }
    if (!(await until(() => document.documentElement.dataset.booted === "true", 30000))) throw new Error("the page never booted");
    say({ before: { has_account: await bridge.core.invoke("has_account"), access: document.body.dataset.access } });

    document.querySelector('[data-view="account"]').click();
    if (!(await until(() => visible("login-card"), 10000))) throw new Error("the sign-in card never showed");
    document.getElementById("login-email").value = "  producer@example.com ";
    document.getElementById("login-password").value = "devstack password";
    document.getElementById("login-submit").click();
    const signedIn = await until(() => document.body.dataset.access === "ok" && visible("acct-body"), 30000);
    say({ signed_in: { has_account: await bridge.core.invoke("has_account"), access: document.body.dataset.access,
      account_body: !!signedIn, sign_in_card: visible("login-card"),
      email: localStorage.getItem("tavrine-account-email") } });
    if (window.TAVRINE_SCREENSHOT) {
      if (!(await settled())) throw new Error("the account view never settled");
      if (!(await screenshot(window.TAVRINE_SCREENSHOT))) throw new Error("the screenshot was not written");
    }

    if (window.TAVRINE_SIGN_OUT) {
      document.getElementById("account-signout-btn").click();
      const out = await until(() => document.body.dataset.access === "signedout" && visible("login-card"), 30000);
      say({ signed_out: { has_account: await bridge.core.invoke("has_account"), access: document.body.dataset.access,
        sign_in_card: !!out, email: localStorage.getItem("tavrine-account-email") } });
    }
  } catch (e) {
    const view = document.getElementById("view-account");
    say({ error: String(e), account: view ? view.innerText.slice(0, 800) : "" });
  }
  probe.postMessage({ close: true });
})();
