// The page's one door to the native side: the host bridge the shell puts into the page before
// any page script runs. Without it the page is the browser preview, and every command rejects
// with the sentence below. Each command of the shell's table (src/shell/commands.cpp) that the
// page calls has one function here, its arguments named as the table names them; no other module
// calls the bridge, and no function stays here that no module calls.
// The events the native side sends (listen) and the shell's own services (host) pass here too.

const BRIDGE = window.__TAVRINE__ || null;
export const NATIVE = !!(BRIDGE && BRIDGE.core && typeof BRIDGE.core.invoke === "function");
// The Mac's ways (the menu bar's Quick Add, links arriving only as events, the window's own
// buttons on the title bar) hold where the page is neither on Windows nor on Linux, where the
// program is built like the Windows one; the bridge says which platform it runs on. The browser
// preview is the Mac's. Elsewhere the root carries the "windows" class (boot.js).
export const MAC_MODE = !(/Windows/.test(navigator.userAgent) || window.__TAVRINE__?.platform === "linux");
// The page runs its Windows mode on Linux too; what the program itself does there is told apart.
export const LINUX = window.__TAVRINE__?.platform === "linux";

function call(name, args) {
  if (!NATIVE) return Promise.reject("This part of Tavrine Studio runs inside the app.");
  return BRIDGE.core.invoke(name, args);
}

export function listen(name, handler) {
  if (!NATIVE || !BRIDGE.event || typeof BRIDGE.event.listen !== "function") return () => {};
  return BRIDGE.event.listen(name, handler);
}

// Shell services the page may use. Each ignores its absence and its failures
// unless the caller asks for the answer.
export const host = {
  startDragging() {
    if (!NATIVE || !BRIDGE.window) return;
    Promise.resolve().then(() => BRIDGE.window.startDragging()).catch(() => {});
  },
  toggleMaximize() {
    if (!NATIVE || !BRIDGE.window) return;
    Promise.resolve().then(() => BRIDGE.window.toggleMaximize()).catch(() => {});
  },
  startUrls() {
    if (!NATIVE || !BRIDGE.deepLink) return Promise.resolve(null);
    return Promise.resolve().then(() => BRIDGE.deepLink.getCurrent());
  },
  version() {
    if (!NATIVE || !BRIDGE.app) return Promise.resolve(null);
    return Promise.resolve().then(() => BRIDGE.app.getVersion());
  },
  openFolder(options) {
    if (!NATIVE || !BRIDGE.dialog) return Promise.resolve(null);
    return Promise.resolve().then(() => BRIDGE.dialog.open(options));
  },
};

// ---------- The window and the system ----------

export const setAlwaysOnTop = (on) => call("set_always_on_top", { on });
export const openExternal = (url) => call("open_external", { url });
export const engineStatus = () => call("engine_status", {});
export const abletonStatus = () => call("ableton_status", {});

// ---------- The account ----------

export const hasAccount = () => call("has_account", {});
export const signIn = (email, password) => call("sign_in", { email, password });
export const signInGoogle = () => call("sign_in_google", {});
export const storeSession = (refreshToken) => call("store_session", { refreshToken });
export const signOut = () => call("sign_out", {});
export const setNewPassword = (accessToken, newPassword) => call("set_new_password", { accessToken, newPassword });
export const changePassword = (newPassword) => call("change_password", { newPassword });
export const requestPasswordReset = (email) => call("request_password_reset", { email });
export const setPasswordWithCode = (email, code, newPassword) => call("set_password_with_code", { email, code, newPassword });
export const accountStatus = (email) => call("account_status", { email });
export const accountOverview = () => call("account_overview", {});
export const accountUsage = (since) => call("account_usage", { since });
export const creditBalance = () => call("credit_balance", {});
export const deleteAccount = (reason, comment) => call("delete_account", { reason, comment });

// ---------- The assistant and its conversations ----------

export const chatSend = (text) => call("chat_send", { text });
export const chatStop = () => call("chat_stop", {});
export const chatReset = () => call("chat_reset", {});
export const chatWarmup = () => call("chat_warmup", {});
export const chatContext = (context) => call("chat_context", { context });
export const undoLastTurn = () => call("undo_last_turn", {});
export const chatHistory = () => call("chat_history", {});
export const chatAppend = (role, text) => call("chat_append", { role, text });
export const chatRemember = (note) => call("chat_remember", { note });
export const chatForgetThread = () => call("chat_forget_thread", {});
export const saveChat = (id, title, startedAt, messages) => call("save_chat", { id, title, startedAt, messages });
export const loadChat = (id) => call("load_chat", { id });
export const deleteChat = (id) => call("delete_chat", { id });
export const listChats = () => call("list_chats", {});

// ---------- My studio and Quick Add ----------

export const loadStudio = () => call("load_studio", {});
export const saveProfile = (profile) => call("save_profile", { profile });
export const saveDevices = (devices) => call("save_devices", { devices });
export const setEnhance = (enabled) => call("set_enhance", { enabled });
export const countAudio = (path) => call("count_audio", { path });
export const detectSampleBanks = () => call("detect_sample_banks", {});
export const sampleIndexInfo = () => call("sample_index_info", {});
export const indexSamples = () => call("index_samples", {});
export const scanPlugins = () => call("scan_plugins", {});

// ---------- Snapshots ----------

export const saveAndSnapshot = (reason) => call("save_and_snapshot", { reason });
export const listSnapshots = () => call("list_snapshots", {});
export const jumpToSnapshot = (file) => call("jump_to_snapshot", { file });
export const snapshotProjects = () => call("snapshot_projects", {});
export const deleteSnapshot = (file) => call("delete_snapshot", { file });
export const deleteProjectSnapshots = (name) => call("delete_project_snapshots", { name });

// ---------- Problem reports, updates and removal ----------

export const reportProblem = (message, details, excerpt) => call("report_problem", { message, details, excerpt });
export const checkUpdate = () => call("check_update", {});
export const updateState = () => call("update_state", {});
export const installUpdate = () => call("install_update", {});
export const removeFromComputer = () => call("remove_from_computer", {});
