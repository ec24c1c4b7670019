// A stand-in for window.__TAVRINE__ with the same shape as the shell's bridge:
// scripted answers per command, a call log, events on demand and calls held
// open. It knows the commands the page's door (ui/src/native.js) names, and
// refuses any other name as the shell does. installFakeBridge runs inside the
// page (through addInitScript), so it may use nothing from this file's scope.
"use strict";
const fs = require("fs");
const path = require("path");

// What a known command without a scripted answer rejects with.
const NOT_BUILT = "This part of Tavrine Studio is not built yet.";
const DOOR = path.resolve(__dirname, "../../ui/src/native.js");

// The commands of the page's door, each with the argument names it sends, read from its
// one line per command: `export const name = (…) => call("command", { … });`.
function doorCommands(file = DOOR) {
  const commands = {};
  for (const m of fs.readFileSync(file, "utf8").matchAll(/\bcall\("([a-z_]+)", \{([^}]*)\}\)/g)) {
    commands[m[1]] = m[2].split(",").map((name) => name.trim()).filter(Boolean);
  }
  return commands;
}

// The shell's refusal of a command it does not have (dispatch.cpp).
function unknownCommand(name) {
  return `Command ${name} not found`;
}

const DEFAULT_ANSWERS = {
  load_studio: { value: { profile: null, devices: null, catalogue: null, enhance: false } },
  has_account: { value: true },
  account_overview: {
    value: {
      email: "producer@example.com",
      provider: "email",
      profile: { credit_usd: 3.1, credit_reset_at: "2030-01-01T00:00:00Z", plans: { name: "Pro", monthly_credit_usd: 7.25 } },
      plans: [],
    },
  },
  chat_warmup: { value: null },
  engine_status: { value: { live_script: "current", live_script_error: null, message: "", setup: "done" } },
  ableton_status: { value: { connected: true, tempo: 127.6, tracks: 12 } },
  set_always_on_top: { value: null },
  list_snapshots: { value: { connected: true, unsaved: false, live_open: false, snapshots: [] } },
  snapshot_projects: { value: { projects: [], total: 0 } },
  check_update: { value: null },
  // No check has ended yet: the page waits for the loop's event.
  update_state: { value: null },
  report_problem: { value: null },
  // A successful install or removal ends the program, so the page never hears back.
  install_update: { hold: true },
  remove_from_computer: { hold: true },
};

// The account commands in their native shapes, for the tests of My account and
// credit usage (the shared defaults above leave them unbuilt).
const ACCOUNT_PROFILE = {
  credit_usd: 3.1,
  credit_reset_at: "2030-01-01T00:00:00Z",
  plans: { name: "Pro", monthly_price_cents: 1900, monthly_credit_usd: 7.25 },
};
const ACCOUNT_ANSWERS = {
  account_overview: {
    value: { email: "producer@example.com", plans: [{ name: "Pro", monthly_price_cents: 1900, monthly_credit_usd: 7.25 }],
      profile: ACCOUNT_PROFILE, provider: "email" },
  },
  account_usage: { value: [] },
  credit_balance: { value: ACCOUNT_PROFILE },
  account_status: { value: "active" },
  sign_in: { value: null },
  sign_in_google: { value: null },
  store_session: { value: null },
  sign_out: { value: null },
  delete_account: { value: null },
  request_password_reset: { value: null },
  set_password_with_code: { value: null },
  set_new_password: { value: null },
  change_password: { value: null },
};

function installFakeBridge(config) {
  const answers = Object.assign({}, config.answers);
  const listeners = {};
  const held = {};
  const calls = [];
  const hostCalls = [];
  const fallback = config.fallback;
  const known = new Set(config.commands);

  function answerFor(name) {
    if (Object.prototype.hasOwnProperty.call(answers, name)) return answers[name];
    return fallback;
  }

  // A host operation named in config.holdHost waits, as a held command does, for release(name, answer).
  function hostOp(name, value) {
    return (...args) => {
      hostCalls.push({ name, args });
      if ((config.holdHost || []).includes(name)) {
        return new Promise((resolve, reject) => {
          (held[name] = held[name] || []).push({ resolve, reject });
        });
      }
      return Promise.resolve(value);
    };
  }

  window.__TAVRINE__ = {
    platform: config.platform,
    core: {
      invoke(name, args) {
        calls.push({ name, args: JSON.parse(JSON.stringify(args === undefined ? null : args)) });
        if (!known.has(name)) return Promise.reject(config.unknownCommand.replace("{}", name));
        const answer = answerFor(name);
        if (answer && answer.hold) {
          return new Promise((resolve, reject) => {
            (held[name] = held[name] || []).push({ resolve, reject });
          });
        }
        if (answer && "error" in answer) return Promise.reject(answer.error);
        return Promise.resolve(answer ? JSON.parse(JSON.stringify(answer.value)) : null);
      },
    },
    event: {
      listen(name, cb) {
        (listeners[name] = listeners[name] || []).push(cb);
        return () => {
          listeners[name] = listeners[name].filter((f) => f !== cb);
        };
      },
    },
    dialog: { open: hostOp("dialog.open", null) },
    window: { startDragging: hostOp("window.startDragging"), toggleMaximize: hostOp("window.toggleMaximize") },
    app: { getVersion: hostOp("app.getVersion", "0.1.1") },
    deepLink: { getCurrent: hostOp("deepLink.getCurrent", config.startUrls || null) },
    opener: { openUrl: hostOp("opener.openUrl") },
  };

  window.__fake = {
    calls,
    hostCalls,
    answer(name, answer) { answers[name] = answer; },
    // Delivers at once, in order, as the shell's events arrive one after another.
    emit(name, payload) { for (const cb of listeners[name] || []) cb(payload); },
    // The barrier a test waits on to show that nothing happened: the events are delivered
    // in order and every answer is a promise settled at once, so a sentinel task queued now
    // runs only after the page has handled all that came before it, and the timers of 0 ms
    // they set.
    barrier() { return new Promise((resolve) => setTimeout(resolve, 0)); },
    listenerCount(name) { return (listeners[name] || []).length; },
    heldCount(name) { return (held[name] || []).length; },
    release(name, answer) {
      const next = (held[name] || []).shift();
      if (!next) throw new Error("no held call of " + name);
      if (answer && "error" in answer) next.reject(answer.error);
      else next.resolve(answer ? answer.value : null);
    },
    callsOf(name) { return calls.filter((c) => c.name === name); },
    // What the folder dialog answers from now on: a path, or null for a cancel.
    dialogAnswer(value) { window.__TAVRINE__.dialog.open = hostOp("dialog.open", value); },
  };
}

// Builds the in-page configuration: defaults for every boot command, then the
// test's overrides. Known commands without an answer reject like native bodies
// that have not landed; unknown ones as the shell refuses them.
function bridgeConfig(options = {}) {
  return {
    commands: Object.keys(doorCommands()),
    unknownCommand: unknownCommand("{}"),
    platform: options.platform || "linux",
    answers: Object.assign({}, options.noDefaults ? {} : DEFAULT_ANSWERS, options.answers || {}),
    fallback: { error: NOT_BUILT },
    startUrls: options.startUrls || null,
    holdHost: options.holdHost || [],
  };
}

module.exports = { installFakeBridge, bridgeConfig, doorCommands, unknownCommand, NOT_BUILT, ACCOUNT_ANSWERS };
