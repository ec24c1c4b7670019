// State that several views share.

const state = {
  profile: null,
  devices: [],
  catalogue: [],
  sel: null,
  catSel: null,
  closed: new Set(),
  firstRun: false,
  loaded: false,
  welcomeReturn: false,
};

// The sign-in state: "signedout" or "ok", written on <body data-access>.
const access = { state: "signedout" };

async function fetchJson(path) {
  const answer = await fetch(path);
  if (!answer.ok) throw new Error(`${path}: ${answer.status}`);
  return answer.json();
}
