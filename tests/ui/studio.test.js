// My studio through the fake bridge: the summary, sample banks, the pickers,
// the sample index and the plugin scan.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, settled, toasts } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const ROLES = ["synth", "bass", "sidechain", "eq", "compressor", "saturation", "reverb", "delay", "limiter"];
const auto = (role) => ({ role, label: role, name: null, uri: null, source: "auto" });
const chosen = (role) => ({ role, label: role, name: "X", uri: "query:X", vendor: "V", format: "VST3", source: "chosen" });
const roles = (n) => ROLES.map((role, i) => (i < n ? chosen(role) : auto(role)));
const bank = (path, files, enabled = true) => ({ path, label: path.split("/").pop(), files, enabled });
const profile = (banks, plugins, extra = {}) => Object.assign({ version: 1, sample_banks: banks, plugins,
  defaults: { tempo: null, key: null }, notes: "" }, extra);

const CATALOGUE = [
  { name: "Pro-Q 3", vendor: "FabFilter", format: "VST3", uri: "query:Plugins#VST3:FabFilter:Pro-Q%203" },
  { name: "EQ Eight", vendor: "Ableton", format: "Live", uri: "query:AudioFx#EQ%20Eight" },
  { name: "Saturator", vendor: "Ableton", format: "Live", uri: "query:AudioFx#Saturator" },
  { name: "Analog", vendor: "Ableton", format: "Live", uri: "query:Synths#Analog" },
  { name: "Valhalla Room", vendor: "Valhalla DSP", format: "VST3", uri: "query:Plugins#VST3:Valhalla%20DSP:Valhalla%20Room" },
];
const SILENT_LIVE = { ableton_status: { value: { connected: false, tempo: null, tracks: null } } };

// The app with a stored studio; Live stays silent unless the test says otherwise.
function openStudio(studio, answers = {}, storage = {}) {
  return h.open({
    storage: Object.assign({ welcomed: "true" }, storage),
    bridge: { answers: Object.assign({}, SILENT_LIVE, {
      load_studio: { value: Object.assign({ profile: null, devices: null, catalogue: null, enhance: true }, studio) },
      save_profile: { value: "/data/profile.json" },
      sample_index_info: { value: null },
      index_samples: { value: { banks: [], file_count: 0, updated: null } },
    }, answers) },
  });
}

const callsOf = (page, name) => page.evaluate((n) => window.__fake.callsOf(n).map((c) => c.args), name);
const waitForCalls = (page, name, count) =>
  page.waitForFunction(([n, c]) => window.__fake.callsOf(n).length >= c, [name, count]);
const lastToast = async (page) => (await toasts(page)).at(-1);

test("the summary line reads each case in the right number", async () => {
  const page = await openStudio({ profile: profile([bank("/s/a", 1)], roles(1)) });
  await page.evaluate(() => __page.show("setup"));
  assert.equal(await page.textContent("#setup-summary"),
    "Tavrine draws from 1 files in 1 bank. You chose the tool for 1 job, Tavrine picks the other 8.");
  const cases = [
    [profile([], roles(0)), "No sample bank is switched on yet. Tavrine picks the tool for every job."],
    [profile([], roles(9)), "No sample bank is switched on yet. You chose the tool for 9 jobs."],
    [profile([], [chosen("eq")]), "No sample bank is switched on yet. You chose the tool for 1 job."],
    [profile([bank("/a", 36000), bank("/b", undefined), bank("/c", 999, false)], roles(2)),
      "Tavrine draws from 36,000 files in 2 banks. You chose the tool for 2 jobs, Tavrine picks the other 7."],
    [profile([bank("/c", 5, false)], [{ role: "eq", uri: "" }, chosen("reverb")]),
      "No sample bank is switched on yet. You chose the tool for 1 job, Tavrine picks the other 1."],
  ];
  for (const [input, want] of cases) assert.equal(await page.evaluate((p) => __page.summaryText(p), input), want);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a folder added through the dialog is counted, labelled and saved in the profile", async () => {
  const page = await openStudio({}, { count_audio: { value: 80000 } });
  await page.evaluate(() => __page.show("setup"));
  const add = async (answer) => {
    const before = (await toasts(page)).length;
    await page.evaluate((a) => window.__fake.dialogAnswer(a), answer);
    await page.click("#add-bank");
    await page.waitForFunction(() => !document.getElementById("add-bank").disabled);
    return (await toasts(page)).slice(before);
  };
  assert.deepEqual(await add("D:\\"), ["Added 80,000 audio files"]);
  assert.deepEqual(await add("/home/p/Samples/Drums/"), ["Added 80,000 audio files"]);
  assert.deepEqual(await add("/home/p/Samples/Drums/"), ["Added 80,000 audio files"]);
  assert.deepEqual(await add(null), []); // cancelled
  const dialog = await page.evaluate(() => window.__fake.hostCalls.filter((c) => c.name === "dialog.open").map((c) => c.args));
  assert.deepEqual(dialog[0], [{ directory: true, title: "Choose a sample folder" }]);
  assert.deepEqual(await callsOf(page, "count_audio"), [
    { path: "D:\\" }, { path: "/home/p/Samples/Drums/" }, { path: "/home/p/Samples/Drums/" }]);
  const rows = await page.$$eval("#bank-list .bank-row", (all) => all.map((r) => r.innerText.replace(/\s+/g, " ").trim()));
  assert.deepEqual(rows, ["D: D:\\ 80,000 files", "Drums /home/p/Samples/Drums/ 80,000 files",
    "Drums /home/p/Samples/Drums/ 80,000 files"]);
  assert.equal(await page.textContent("#setup-status"), "Unsaved changes. Press Save setup.");

  await page.click("#save-setup");
  await page.waitForFunction(() => document.getElementById("setup-status").textContent.startsWith("Saved to"));
  assert.equal(await page.textContent("#setup-status"), "Saved to /data/profile.json");
  const [saved] = await callsOf(page, "save_profile");
  assert.deepEqual(saved.profile.sample_banks[0], { path: "D:\\", label: "D:", files: 80000, enabled: true });
  assert.equal(saved.profile.plugins.length, 9);
  // Not forced: the index is asked first, and built because it covers nothing.
  await waitForCalls(page, "index_samples", 1);
  assert.equal((await callsOf(page, "sample_index_info")).length, 1); // at the save only: the boot had no bank
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a failed save keeps the status line and builds no index", async () => {
  const page = await openStudio({ profile: profile([bank("/a", 3)], roles(0)) },
    { save_profile: { error: "Permission denied (os error 13)" }, sample_index_info: { value: { banks: ["/a"], file_count: 3 } } });
  await page.evaluate(() => __page.show("setup"));
  await page.click("#save-setup");
  await page.waitForFunction(() => document.getElementById("toast").classList.contains("error"));
  assert.equal(await lastToast(page), "Could not save: Permission denied (os error 13)");
  assert.equal(await page.textContent("#setup-status"), "Unsaved changes are kept locally.");
  assert.equal((await callsOf(page, "index_samples")).length, 0);
  await page.context().close();
});

test("a picker choice is saved in the profile's exact shape, other keys kept", async () => {
  const stored = profile([], roles(0), { created: "2026-09-15 16:10", custom: { kept: true } });
  const page = await openStudio({ profile: stored, catalogue: CATALOGUE });
  await page.evaluate(() => __page.show("setup"));
  const eq = '.role[data-role="eq"]';
  assert.equal(await page.textContent(`${eq} .picker-badge`), "Tavrine decides");
  await page.click(`${eq} .picker-input`);
  // Empty query: both pinned options first, then the catalogue without the stock device.
  const listed = await page.$$eval(`${eq} .opt-name`, (all) => all.map((n) => n.textContent));
  assert.deepEqual(listed, ["Let Tavrine decide", "EQ Eight", "Analog", "Pro-Q 3", "Saturator", "Valhalla Room"]);
  await page.keyboard.type("pro-q");
  await page.keyboard.press("ArrowDown"); // only one match: the highlight stays on it
  await page.keyboard.press("Enter");
  assert.equal(await page.inputValue(`${eq} .picker-input`), "Pro-Q 3");
  assert.equal(await page.textContent(`${eq} .picker-badge`), "chosen");
  assert.equal(await page.textContent(`${eq} .role-hint`),
    "Tavrine can load it but not turn its knobs, so it shapes the sound with Live's own device instead.");
  assert.equal(await page.textContent("#setup-summary"),
    "No sample bank is switched on yet. You chose the tool for 1 job, Tavrine picks the other 8.");

  // The synth takes a plugin by mouse; the reverb goes back to automatic by keyboard.
  await page.click('.role[data-role="synth"] .picker-input');
  await page.keyboard.type("valhalla");
  await page.dispatchEvent('.role[data-role="synth"] .picker-opt:last-child', "mousedown");
  assert.equal(await page.textContent('.role[data-role="synth"] .role-hint'),
    "Opens on its init patch. Tavrine builds with Ableton's instruments unless you ask for this one by name.");

  await page.click("#save-setup");
  await waitForCalls(page, "save_profile", 1);
  const [{ profile: saved }] = await callsOf(page, "save_profile");
  assert.deepEqual(saved.plugins[3], { role: "eq", label: "eq", name: "Pro-Q 3", uri: "query:Plugins#VST3:FabFilter:Pro-Q%203",
    vendor: "FabFilter", format: "VST3", source: "chosen" });
  assert.deepEqual(saved.plugins[0], { role: "synth", label: "synth", name: "Valhalla Room",
    uri: "query:Plugins#VST3:Valhalla%20DSP:Valhalla%20Room", vendor: "Valhalla DSP", format: "VST3", source: "chosen" });
  assert.deepEqual(Object.assign({}, saved, { plugins: null }), Object.assign({}, stored, { plugins: null }));

  await page.click(`${eq} .picker-input`);
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("Enter"); // the automatic entry is first
  assert.equal(await page.inputValue(`${eq} .picker-input`), "");
  assert.deepEqual(await page.evaluate(() => __page.state.profile.plugins[3]),
    { role: "eq", label: "eq", name: null, uri: null, vendor: null, format: null, source: "auto" });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("picker queries, the stock device and badges", async () => {
  const stock = { role: "eq", label: "EQ", name: "(Ableton stock)", uri: "query:AudioFx#Gone", source: "detected" };
  const page = await openStudio({ profile: profile([], [stock, auto("synth")]), catalogue: CATALOGUE });
  await page.evaluate(() => __page.show("setup"));
  const eq = '.role[data-role="eq"]';
  assert.equal(await page.inputValue(`${eq} .picker-input`), "Ableton device");
  assert.equal(await page.textContent(`${eq} .picker-badge`), "Ableton");
  await page.click(`${eq} .picker-input`);
  await page.fill(`${eq} .picker-input`, "ableton");
  const names = await page.$$eval(`${eq} .opt-name`, (all) => all.map((n) => n.textContent));
  assert.deepEqual(names, ["Let Tavrine decide", "EQ Eight", "Analog", "Saturator"]);
  assert.deepEqual(await page.$$eval(`${eq} .picker-opt.divided .opt-name`, (all) => all.map((n) => n.textContent)), ["EQ Eight"]);
  await page.fill(`${eq} .picker-input`, "zzz");
  assert.equal(await page.textContent(`${eq} .picker-options`), "No plugin matches");
  await page.keyboard.press("Escape");
  await page.waitForFunction((s) => document.querySelector(s + " .picker-options").hidden
    && document.querySelector(s + " .picker-input").value === "Ableton device", eq);
  // The synth has no stock device: only the automatic entry is pinned.
  await page.click('.role[data-role="synth"] .picker-input');
  const synth = await page.$$eval('.role[data-role="synth"] .picker-opt', (all) => all.map((n) => n.innerText.replace(/\s+/g, " ")));
  assert.equal(synth[0], "Let Tavrine decide Ableton's instruments and presets");
  assert.equal(synth[1], "Analog Ableton, Live");
  await page.context().close();
});

test("the index is built only when the enabled banks are not covered", async () => {
  const cases = [
    { name: "A enabled, index of A and B", banks: [bank("/a", 1), bank("/c", 1, false)], index: ["/a", "/b"], builds: 0 },
    { name: "A and C enabled, index of A and B", banks: [bank("/a", 1), bank("/c", 1)], index: ["/a", "/b"], builds: 1 },
    { name: "no enabled bank", banks: [bank("/a", 1, false)], index: [], builds: 0, asks: 0 },
  ];
  for (const c of cases) {
    const page = await openStudio({ profile: profile(c.banks, roles(0)) },
      { sample_index_info: { value: { banks: c.index, file_count: 10, updated: "x" } } });
    await page.waitForFunction(() => !!document.getElementById("sample-index-status"));
    if (c.builds) await waitForCalls(page, "index_samples", 1);
    else await settled(page);
    assert.equal((await callsOf(page, "sample_index_info")).length, c.asks ?? 1, c.name);
    assert.equal((await callsOf(page, "index_samples")).length, c.builds, c.name);
    await page.context().close();
  }
});

test("indexing shows its busy state, its count and the host's refusal", async () => {
  const page = await openStudio({ profile: profile([bank("/a", 5)], roles(0)) },
    { index_samples: { hold: true }, count_audio: { value: 7 } });
  await page.evaluate(() => __page.show("setup"));
  await page.waitForFunction(() => window.__fake.heldCount("index_samples") === 1);
  assert.equal(await page.textContent("#sample-index-status"), "Indexing your samples...");
  assert.equal(await page.getAttribute("#sample-index-status", "class"), "small muted index-status loading-line");
  // Save setup while it runs does not start a second build.
  await page.click("#save-setup");
  await waitForCalls(page, "save_profile", 1);
  await settled(page);
  assert.equal((await callsOf(page, "index_samples")).length, 1);
  await page.evaluate(() => window.__fake.release("index_samples", { value: { banks: ["/a"], file_count: 36047 } }));
  await page.waitForFunction(() => document.getElementById("sample-index-status").textContent.startsWith("36,047"));
  assert.equal(await page.textContent("#sample-index-status"), "36,047 samples indexed, ready for Tavrine to search.");
  assert.equal(await lastToast(page), "36,047 samples indexed");

  // Re-scan counts every bank, saves and forces a build, which the host refuses.
  await page.evaluate(() => window.__fake.answer("index_samples", { error: "Your samples are already being indexed." }));
  await page.click("#rescan-banks");
  await waitForCalls(page, "index_samples", 2);
  await page.waitForFunction(() => document.getElementById("toast").classList.contains("error"));
  assert.equal(await lastToast(page), "Your samples are already being indexed.");
  assert.equal(await page.textContent("#sample-index-status"), "36,047 samples indexed, ready for Tavrine to search.");
  assert.equal(await page.textContent("#setup-status"), "Saved");
  // Only the boot asked: the save came while a build ran, and Re-scan forces.
  assert.equal((await callsOf(page, "sample_index_info")).length, 1);
  assert.equal(await page.textContent("#bank-list .bank-files"), "7 files");

  // An index of 0 samples while banks are enabled.
  await page.evaluate(() => window.__fake.answer("index_samples", { value: { banks: ["/a"], file_count: 0 } }));
  await page.evaluate(() => __page.indexSamples(true));
  assert.equal(await lastToast(page), "0 samples indexed");
  assert.equal(await page.textContent("#sample-index-status"), "Your samples are not indexed yet.");
  await page.context().close();
});

test("Live's first answer starts one automatic scan; its failure leaves the catalogue and starts no other", async () => {
  const page = await openStudio({}, {
    ableton_status: { value: { connected: true, tempo: 120, tracks: 4 } },
    scan_plugins: { hold: true },
  });
  await page.evaluate(() => __page.show("setup"));
  await page.waitForFunction(() => window.__fake.heldCount("scan_plugins") === 1);
  assert.equal(await page.textContent("#plugin-status"), "Reading your plugins from Live...");
  assert.equal(await page.isDisabled("#rescan-plugins"), true);
  assert.ok((await toasts(page)).includes("Reading your plugins from Live. It takes a few minutes; you can keep working."));
  await page.evaluate(() => window.__fake.release("scan_plugins",
    { error: "Live did not answer: is it open, with Tavrine selected as a Control Surface?" }));
  await page.waitForFunction(() => !document.getElementById("rescan-plugins").disabled);
  assert.equal(await lastToast(page), "Live did not answer: is it open, with Tavrine selected as a Control Surface?");
  assert.equal(await page.textContent("#plugin-status"), "Your plugins have not been read from Live yet.");
  const polls = (await callsOf(page, "ableton_status")).length;
  await waitForCalls(page, "ableton_status", polls + 1);
  assert.equal((await callsOf(page, "scan_plugins")).length, 1);

  // The button still works; an answer that is not a list empties the catalogue.
  await page.evaluate(() => window.__fake.answer("scan_plugins", { value: { not: "a list" } }));
  await page.click("#rescan-plugins");
  await page.waitForFunction(() => window.__toasts.includes("Found 0 plugins and devices in Live"));
  assert.ok((await toasts(page)).includes("Reading your plugins from Live. It takes a few minutes."));
  assert.equal(await page.textContent("#plugin-status"), "Your plugins have not been read from Live yet.");
  await page.context().close();
});

test("the engine's shipped catalogue is read from Live once Live answers; one read from Live is not read again", async () => {
  const LIVE = { ableton_status: { value: { connected: true, tempo: 120, tracks: 4 } } };
  const cases = [
    // [where the catalogue came from, Live's answers, scans, the status line at the end]
    ["engine", SILENT_LIVE, 0, "Your plugins have not been read from Live yet."],
    ["engine", LIVE, 1, "2 plugins and devices found in Live"],
    ["live", LIVE, 0, "5 plugins and devices found in Live"],
  ];
  for (const [from, live, scans, status] of cases) {
    const what = `${from}, Live ${live === LIVE ? "answering" : "silent"}`;
    const page = await openStudio({ catalogue: CATALOGUE, catalogueFrom: from },
      Object.assign({ scan_plugins: { value: CATALOGUE.slice(0, 2) } }, live));
    await page.evaluate(() => __page.show("setup"));
    if (scans) await page.waitForFunction(() => window.__toasts.includes("Found 2 plugins and devices in Live"));
    // Two more polls, each handled whole: no further scan follows.
    const polls = (await callsOf(page, "ableton_status")).length;
    await waitForCalls(page, "ableton_status", polls + 2);
    await settled(page);
    assert.equal((await callsOf(page, "scan_plugins")).length, scans, what);
    assert.equal(await page.textContent("#plugin-status"), status, what);
    if (scans) {
      assert.ok((await toasts(page)).includes("Reading your plugins from Live. It takes a few minutes; you can keep working."));
    }
    assert.deepEqual(page.errors, [], what);
    await page.context().close();
  }
});

test("a scan that replaces the catalogue never leaves the Quick Add selection on another plugin", async () => {
  const page = await openStudio({ catalogue: CATALOGUE, devices: [] }, { save_devices: { value: "/data/devices.json" } });
  // Sorted: Analog, EQ Eight, Pro-Q 3, Saturator, Valhalla Room. Select Pro-Q 3.
  await page.evaluate(() => document.querySelector('#catalogue .crow[data-index="2"]').click());
  assert.equal(await page.evaluate(() => __page.state.catalogue[__page.state.catSel].name), "Pro-Q 3");
  await page.evaluate((list) => window.__fake.answer("scan_plugins", { value: list }),
    [{ name: "Amp", vendor: "Ableton", format: "Live", uri: "query:AudioFx#Amp" }, ...[...CATALOGUE].reverse()]);
  await page.evaluate(() => __page.show("setup"));
  await page.click("#rescan-plugins");
  await page.waitForFunction(() => window.__toasts.includes("Found 6 plugins and devices in Live"));
  assert.equal(await page.textContent("#plugin-status"), "6 plugins and devices found in Live");
  assert.equal(await page.evaluate(() => __page.state.catSel), null);
  assert.equal(await page.$$eval("#catalogue .crow.selected", (rows) => rows.length), 0);
  await page.evaluate(() => document.getElementById("add").click());
  assert.equal(await lastToast(page), "Pick a plugin on the right first");
  assert.equal((await callsOf(page, "save_devices")).length, 0);
  assert.equal(await page.textContent("#cat-count"), "6 of 6");
  await page.context().close();
});

test("a stored profile without its lists loads as empty lists, every other key kept", async () => {
  const stored = { version: 1, created: "2026-01-02 03:04", notes: "mine", defaults: { tempo: 128, key: "A" }, custom: [1] };
  const page = await openStudio({ profile: stored });
  await page.evaluate(() => __page.show("setup"));
  assert.equal(await page.textContent("#setup-summary"),
    "No sample bank is switched on yet. Tavrine picks the tool for every job.");
  assert.equal(await page.$$eval("#role-grid .role", (r) => r.length), 0);
  await page.click("#save-setup");
  await waitForCalls(page, "save_profile", 1);
  const [{ profile: saved }] = await callsOf(page, "save_profile");
  assert.deepEqual(saved, Object.assign({}, stored, { sample_banks: [], plugins: [] }));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("unsaved edits come back after the page is loaded again, until Save setup keeps them", async () => {
  const saved = profile([bank("/s/kept", 7, false)], roles(0));
  const page = await openStudio({ profile: saved, catalogue: CATALOGUE });
  await page.evaluate(() => __page.show("setup"));
  assert.equal(await page.textContent("#setup-status"), "Unsaved changes are kept locally.");
  await page.click("#bank-list .switch");
  await page.click('.role[data-role="eq"] .picker-input');
  await page.click('.role[data-role="eq"] .picker-opt >> text=EQ Eight');
  assert.equal(await page.textContent("#setup-status"), "Unsaved changes. Press Save setup.");
  const edited = await page.evaluate(() => __page.state.profile);

  await page.reload();
  await page.waitForSelector("html[data-booted]");
  await page.evaluate(() => __page.show("setup"));
  assert.deepEqual(await page.evaluate(() => __page.state.profile), edited);
  assert.equal(await page.textContent("#setup-status"), "Unsaved changes. Press Save setup.");
  assert.equal(await page.textContent("#setup-summary"),
    "Tavrine draws from 7 files in 1 bank. You chose the tool for 1 job, Tavrine picks the other 8.");
  assert.equal(await page.isChecked("#bank-list input"), true);
  // The index is built from the saved profile, which has no bank switched on: the boot leaves it.
  assert.equal((await callsOf(page, "sample_index_info")).length, 0);
  assert.equal((await callsOf(page, "index_samples")).length, 0);

  await page.click("#save-setup");
  await page.waitForFunction(() => document.getElementById("setup-status").textContent === "Saved to /data/profile.json");
  assert.deepEqual((await callsOf(page, "save_profile")).at(-1).profile, edited);
  // The fake host still answers the old profile: with no draft left, that is what shows.
  await page.reload();
  await page.waitForSelector("html[data-booted]");
  assert.deepEqual(await page.evaluate(() => __page.state.profile), saved);
  assert.equal(await page.textContent("#setup-status"), "Unsaved changes are kept locally.");
  assert.equal(await page.evaluate(() => localStorage.getItem("studioDraft")), null);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a draft that cannot be read, or that equals the saved profile, is dropped at start", async () => {
  const saved = profile([bank("/s/a", 3)], roles(1));
  // The same profile with its keys in another order, as the program writes it back sorted.
  const reordered = Object.fromEntries(Object.entries(saved).reverse());
  const cases = [
    ["not JSON", "{\"sample_banks\": ["],
    ["a list", "[1, 2]"],
    ["a number", "42"],
    ["the saved profile", JSON.stringify(reordered)],
  ];
  for (const [what, draft] of cases) {
    const page = await openStudio({ profile: saved }, {}, { studioDraft: draft });
    await page.evaluate(() => __page.show("setup"));
    assert.deepEqual(await page.evaluate(() => __page.state.profile), saved, what);
    assert.equal(await page.textContent("#setup-status"), "Unsaved changes are kept locally.", what);
    assert.equal(await page.evaluate(() => localStorage.getItem("studioDraft")), null, what);
    assert.deepEqual(page.errors, [], what);
    await page.context().close();
  }
});

test("hostile folder, plugin, vendor and group names show as text", async () => {
  const EVIL = `<img src=x onerror="window.__pwned=1">"'&<b>`;
  const page = await openStudio({
    profile: profile([{ path: EVIL, label: EVIL, files: 1, enabled: true }],
      [{ role: "eq", label: EVIL, name: EVIL, uri: "query:evil", vendor: EVIL, format: EVIL, source: "chosen" }]),
    catalogue: [{ name: EVIL, vendor: EVIL, format: EVIL, uri: "query:evil" }],
    devices: [{ category: EVIL, items: [{ label: EVIL, uri: "query:evil" }] }, { label: EVIL, uri: "query:evil" }],
  });
  await page.evaluate(() => __page.show("setup"));
  assert.equal(await page.textContent("#bank-list .bank-name"), EVIL);
  assert.equal(await page.textContent("#bank-list .bank-path"), EVIL);
  assert.equal(await page.inputValue(".picker-input"), EVIL);
  await page.click(".picker-input");
  await page.fill(".picker-input", "onerror");
  assert.equal(await page.textContent(".picker-opt .opt-name"), EVIL);
  assert.equal(await page.textContent(".picker-opt .opt-detail"), `${EVIL}, ${EVIL}`);
  const tree = await page.$$eval("#tree .tree-label", (all) => all.map((n) => n.textContent));
  assert.deepEqual(tree, [EVIL, EVIL, EVIL]);
  assert.equal(await page.textContent("#catalogue .crow-name"), EVIL);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"], b:empty').length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.context().close();
});

test("preview: folders come from a prompt, saves stay in this browser, the host jobs only say where they run", async () => {
  const page = await h.open({ viewport: { width: 1280, height: 860 } });
  await page.click('[data-view="setup"]');
  const answers = ["/Users/producer/Music/Loops", null];
  page.on("dialog", (dialog) => {
    assert.equal(dialog.message(), "Folder path:");
    assert.equal(dialog.defaultValue(), "/Users/producer/Music/Samples");
    const answer = answers.shift();
    return answer === null ? dialog.dismiss() : dialog.accept(answer);
  });
  await page.click("#add-bank");
  await page.waitForFunction(() => window.__toasts.includes("Added 0 audio files"));
  await page.click("#add-bank"); // cancelled
  await page.waitForFunction(() => !document.getElementById("add-bank").disabled);
  assert.equal(await page.$$eval("#bank-list .bank-row", (rows) => rows.length), 4);
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("profile"))).sample_banks[3].label, "Loops");
  await page.click("#rescan-banks");
  assert.equal(await lastToast(page), "Re-scan runs in the app");
  await page.click("#rescan-plugins");
  assert.equal(await lastToast(page), "Runs inside the app");
  await page.click("#save-setup");
  assert.equal(await page.textContent("#setup-status"), "Saved to this browser");
  assert.equal(await lastToast(page), "Setup saved");
  assert.equal(await page.isHidden("#sample-index-status"), true);
  await page.reload();
  await page.waitForSelector("html[data-booted]");
  assert.equal(await page.evaluate(() => __page.state.profile.sample_banks.length), 4);
  await page.context().close();
});

test("screenshots of My studio, the guide and Quick Add at both window sizes", async () => {
  for (const [width, tag] of [[460, "460"], [1280, "1280"]]) {
    const page = await h.open({ viewport: { width, height: 860 } });
    await page.click('[data-view="setup"]');
    await h.screenshot(page, `studio-${tag}`);
    await page.click('.role[data-role="eq"] .picker-input');
    await h.screenshot(page, `studio-picker-${tag}`);
    await page.evaluate(() => __page.show("menu"));
    await page.click("#catalogue .crow >> nth=2");
    await h.screenshot(page, `quick-add-${tag}`);
    await page.context().close();
    const guide = await h.open({ viewport: { width, height: 860 }, query: "?welcome" });
    await guide.evaluate(() => __page.welcomeGo(3));
    await h.screenshot(guide, `welcome-samples-${tag}`);
    assert.deepEqual(guide.errors, []);
    await guide.context().close();
  }
});
