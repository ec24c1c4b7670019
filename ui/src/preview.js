// Browser preview: the page served as plain files with no native side. The
// address switches show the first run, the signed-out state and any credit use.

const QUERY = location.search || "";
export const PREVIEW = {
  firstRun: QUERY.includes("welcome"),
  signedOut: QUERY.includes("signedout"),
  usage: new URLSearchParams(QUERY).get("usage"),
};
const PREVIEW_EMAIL = "producer@example.com";
const PREVIEW_MONTHLY = 7.25;
const PREVIEW_LEFT = 3.1;
export const PREVIEW_LIVE = { connected: true, tempo: 125, tracks: 12 };
export const PREVIEW_VERSION = "browser preview";
export const DAY_MS = 86400000;

// Credit left for the example account; "usage=N" makes N percent used, and a
// value that is not a number counts as everything used.
function previewCreditLeft() {
  if (PREVIEW.usage === null) return PREVIEW_LEFT;
  const used = Number(PREVIEW.usage);
  if (PREVIEW.usage.trim() === "" || !Number.isFinite(used)) return 0;
  return PREVIEW_MONTHLY * (1 - used / 100);
}

function previewUsageRows(now) {
  const rows = [];
  for (let d = 18; d >= 0; d--) {
    const day = new Date(now - d * DAY_MS);
    for (let i = 0; i < (d * 7) % 5; i++) {
      rows.push({ cost_usd: 0.04 + ((d + i) % 3) * 0.03, created_at: day.toISOString() });
    }
  }
  return rows;
}

function previewPlan() {
  return { name: "Pro", monthly_credit_usd: PREVIEW_MONTHLY };
}

// The example account in the shape of the native account overview.
export function previewAccount() {
  const now = Date.now();
  return {
    email: PREVIEW_EMAIL,
    provider: "email",
    profile: {
      credit_usd: previewCreditLeft(),
      credit_reset_at: new Date(now + 12 * DAY_MS).toISOString(),
      plans: previewPlan(),
    },
    plans: [previewPlan()],
    usage: previewUsageRows(now),
  };
}
