// Stored projects: every project with copies, its disk use, and deletion of all its copies behind
// a button that asks once more.

import { $, el, errorText, toast, verbatim } from "./helpers.js";
import * as native from "./native.js";
import { drawRows, stopRows } from "./row-list.js";
import { ago, snapCount, weight } from "./snapshot-labels.js";
import { redrawSnapshots, setPendingDelete, snapState } from "./snapshot-record.js";
import { replaceIfChanged, setText } from "./snapshot-rows.js";

const SNAP_DISARM_MS = 6000;

export async function renderProjects() {
  let answer;
  try {
    answer = await native.snapshotProjects();
  } catch (e) {
    answer = null;
  }
  const projects = answer && Array.isArray(answer.projects) ? answer.projects : [];
  const total = Number(answer && answer.total) || 0;
  setText($("#snap-total"), total ? weight(total) + " on disk" : "");
  const list = $("#proj-list");
  if (!projects.length) {
    stopRows(list);
    replaceIfChanged(list, [el("p", { class: "small muted", text: "Nothing stored yet." })]);
    return;
  }
  drawRows(list, projects, PROJECT_ROWS);
}

const PROJECT_ROWS = {
  key: (project) => projectName(project),
  look: (project) => JSON.stringify([projectName(project), !!project.current, projectLine(project),
    snapState.pendingDelete === projectName(project)]),
  build: projectRow,
};

function projectName(project) {
  return String(project.name == null ? "" : project.name);
}

function projectLine(project) {
  const count = Number(project.count) || 0;
  // A project whose snapshots are all gone has no last one, and so no age.
  const last = Number(project.last) || 0;
  return count > 0 && last > 0
    ? `${snapCount(count, "snapshot")}, ${weight(project.size)}, last one ${ago(last)}`
    : `${snapCount(count, "snapshot")}, ${weight(project.size)}`;
}

function projectRow(project) {
  const name = projectName(project);
  const armed = snapState.pendingDelete === name;
  const title = el("div", { class: "proj-name" }, verbatim("b", {}, name));
  if (project.current) title.append(" ", el("span", { class: "small muted", text: "(open now)" }));
  const line = projectLine(project);
  const button = el("button", { type: "button", class: armed ? "btn small danger" : "btn small",
    text: armed ? "Confirm: delete them all" : "Delete" });
  const row = el("div", { class: armed ? "proj confirming" : "proj" },
    el("div", { class: "proj-text" }, title, el("div", { class: "small muted", text: line })), button);
  button.addEventListener("click", () => (snapState.pendingDelete === name ? deleteProject(row, name) : armProject(name)));
  return row;
}

function armProject(name) {
  setPendingDelete(name);
  renderProjects();
  setTimeout(() => {
    if (snapState.pendingDelete !== name) return;
    setPendingDelete(null);
    renderProjects();
  }, SNAP_DISARM_MS);
}

async function deleteProject(row, name) {
  setPendingDelete(null);
  row.remove();
  try {
    const freed = await native.deleteProjectSnapshots(name);
    toast("Deleted, " + weight(freed) + " freed");
  } catch (e) {
    toast(errorText(e), "error");
  }
  await redrawSnapshots();
}
