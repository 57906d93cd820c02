// The card queue's page: the runs' counts, the live stations and the
// uncertain cards, read again every few seconds, and the operator's
// decision on an uncertain card once the page's confirmation is given.
// Everything it shows is set as text, never as markup.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
const kRefreshMs = 2000;
const kStates = ["done", "pending", "started", "sent", "failed", "uncertain"];
let pending = null;  // the decision waiting for its confirmation
let shown = "";  // the status on the page: the tables are built again only when it changes

function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
  for (const child of children) node.append(child);
  return node;
}

async function api(path, body) {
  const init = { headers: { "X-Quarn-Token": token } };
  if (body !== undefined) {
    init.method = "POST";
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  const answer = await response.json();
  if (!response.ok) throw new Error(answer.error || response.statusText);
  return answer;
}

function table(headings, rows) {
  return el("table", {}, el("tr", {}, ...headings.map((h) => el("th", {}, h))), ...rows);
}

function showRuns(runs) {
  const rows = runs.map((run) => el("tr", { "data-run": run.run }, el("td", {}, run.run), el("td", {}, String(run.cards)),
    ...kStates.map((state) => el("td", { "data-state": state }, String(run.states[state] || 0))),
    el("td", { "data-field": "rate" }, String(run.cards_a_minute)), el("td", {}, run.paused ? "paused" : "")));
  document.getElementById("runs").replaceChildren(runs.length
    ? table(["run", "cards", ...kStates, "cards a minute", ""], rows)
    : el("p", { class: "hint" }, "the queue has no run: quarnctl queue import adds one"));
}

function decisionButton(run, card, decision, label) {
  const button = el("button", { type: "button", "data-decision": decision }, label);
  button.addEventListener("click", () => ask(run, card, decision));
  return button;
}

function showUncertain(runs) {
  const rows = [];
  for (const run of runs) {
    for (const card of run.uncertain) {
      rows.push(el("tr", { "data-run": run.run, "data-card": String(card.card) },
        el("td", {}, run.run), el("td", {}, String(card.card)), el("td", {}, card.key),
        el("td", {}, card.station === null ? "?" : String(card.station)), el("td", {}, card.host),
        el("td", {}, card.port === null ? "?" : "COM" + card.port), el("td", {}, card.time), el("td", {}, card.step),
        el("td", {}, decisionButton(run.run, card, "mark-done", "Mark done"), " ",
          decisionButton(run.run, card, "reissue", "Reissue"))));
    }
  }
  document.getElementById("uncertain").replaceChildren(rows.length
    ? table(["run", "card", "key", "station", "host", "port", "since", "step", ""], rows)
    : el("p", { class: "hint" }, "no uncertain card"));
}

function showStations(stations) {
  const rows = stations.map((s) => el("tr", {}, el("td", {}, String(s.station)), el("td", {}, s.host),
    el("td", {}, "COM" + s.port), el("td", {}, s.heartbeat), el("td", {}, s.holds)));
  document.getElementById("stations").replaceChildren(rows.length
    ? table(["station", "host", "port", "heartbeat", "holds"], rows)
    : el("p", { class: "hint" }, "no station is live"));
}

async function refresh() {
  const state = document.getElementById("queue-state");
  try {
    const status = await api("/api/queue");
    const text = JSON.stringify(status);
    if (text !== shown) {
      showRuns(status.runs);
      showUncertain(status.runs);
      showStations(status.stations);
      shown = text;
    }
    state.dataset.state = "connected";
    state.textContent = "queue: read at " + new Date().toLocaleTimeString();
  } catch (e) {
    state.dataset.state = "lost";
    state.textContent = "queue: " + e.message;
  }
  document.body.dataset.ready = "true";
}

function ask(run, card, decision) {
  pending = { run, card: card.key || String(card.card), decision };
  const what = decision === "reissue" ? "print it again" : "take it as printed";
  document.getElementById("confirm-text").textContent =
    "Card " + card.card + " (" + card.key + ") of run " + run + ": " + what + "?";
  document.getElementById("confirm").hidden = false;
}

async function confirmDecision() {
  const decision = pending;
  pending = null;
  document.getElementById("confirm").hidden = true;
  if (!decision) return;
  const line = document.getElementById("decision");
  try {
    line.textContent = (await api("/api/queue/decide", decision)).message;
    line.className = "";
  } catch (e) {
    line.textContent = e.message;
    line.className = "problem";
  }
  refresh();
}

document.getElementById("confirm-yes").addEventListener("click", confirmDecision);
document.getElementById("confirm-no").addEventListener("click", () => {
  pending = null;
  document.getElementById("confirm").hidden = true;
});
refresh();
setInterval(refresh, kRefreshMs);
