// Settings' mail to support: a new mail addressed to support, with the versions under it.

import { $, toast } from "./helpers.js";
import { NATIVE, host } from "./native.js";
import * as native from "./native.js";
import { PREVIEW_VERSION } from "./preview.js";

const SUPPORT_EMAIL = "support@tavrine.studio";

async function supportAddress() {
  let version = PREVIEW_VERSION;
  if (NATIVE) {
    try {
      const answer = await host.version();
      version = answer == null ? "unknown" : String(answer);
    } catch (e) {
      version = "unknown";
    }
  }
  const live = $("#live-line").textContent.trim() || "unknown";
  const agent = navigator.userAgent;
  const system = agent.includes("Mac") ? "macOS" : agent.includes("Windows") ? "Windows" : "other";
  const body = `\n\n\n---\nTavrine Studio ${version}\nAbleton Live: ${live}\nSystem: ${system}`;
  return `mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent("Tavrine Studio: help")}&body=${encodeURIComponent(body)}`;
}

async function mailSupport() {
  const address = await supportAddress();
  if (!NATIVE) {
    location.href = address;
    return;
  }
  try {
    await native.openExternal(address);
  } catch (e) {
    toast("Write to " + SUPPORT_EMAIL);
  }
}

export function mountSupportMail() {
  $("#support-mail").addEventListener("click", mailSupport);
}
