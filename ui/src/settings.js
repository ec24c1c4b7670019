// Settings view: its cards, each a module of its own: the update card (with the title bar's
// update button), the connection check, problem reports (from Settings and under a chat answer),
// the mail to support and removal from the computer. The language list is filled by the frame.

import { mountConnectionCheck } from "./connection-check.js";
import { mountProblemReports } from "./problem-reports.js";
import { mountRemoval } from "./removal.js";
import { mountSupportMail } from "./support-mail.js";
import { mountUpdateCard } from "./update-card.js";

// The update card, the help card, the answer report and the removal: their buttons.
export function mountSettings() {
  mountUpdateCard();
  mountConnectionCheck();
  mountProblemReports();
  mountSupportMail();
  mountRemoval();
}
