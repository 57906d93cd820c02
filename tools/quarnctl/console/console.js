// The console page: builds a form for every export from the tool's export
// table, sends calls, and shows results, the decoded line, the card preview
// and the status panel; the header tells the line's state and whether the
// console server answers. Everything it shows is set as text, never as
// markup.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
let exportsByName = new Map();
let traceNext = 0;
let tracePolling = null;
const kTraceLinesKept = 5000;
const kHistoryKept = 200;
const kHistoryKey = "quarn-console-history";
// The page asks the server for the line's state this often, and counts it
// gone when an answer takes longer than kAnswerMs: a stopped server shows
// within two seconds.
const kHeartbeatMs = 1000;
const kAnswerMs = 900;

function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
  for (const child of children) node.append(child);
  return node;
}

// Thrown when the console server cannot be reached at all.
class ServerGone extends Error {}

async function api(path, body, waitMs) {
  const init = { headers: { "X-Quarn-Token": token } };
  if (body !== undefined) {
    init.method = "POST";
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let timer = null;
  if (waitMs) {
    const abort = new AbortController();
    init.signal = abort.signal;
    timer = setTimeout(() => abort.abort(), waitMs);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (e) {
    throw new ServerGone(waitMs && init.signal.aborted ? "no answer" : "unreachable");
  } finally {
    if (timer) clearTimeout(timer);
  }
  const type = response.headers.get("Content-Type") || "";
  const data = type.startsWith("application/json") ? await response.json() : await response.text();
  return { ok: response.ok, status: response.status, data };
}

// A refusal in words: the server's own message, or what the status means.
function refusalText(reply) {
  if (reply.data && reply.data.error) return reply.data.error;
  if (reply.status === 403) return "the console refused the request: open the URL that quarnctl console printed";
  if (reply.status === 404) return "the console has no such page";
  return "the console could not take the request";
}

function timeout() {
  const value = document.getElementById("timeout").value;
  return value === "" ? undefined : Number(value);
}

// ---- the header: the line and the server ----

const lineWords = {
  open: "open",
  closed: "closed",
  lost: "lost",
  "not answering": "not answering",
};

function showLine(line) {
  if (!line) return;
  const span = document.getElementById("line-state");
  span.dataset.state = line.state;
  let text = "COM" + line.port + ": " + (lineWords[line.state] || line.state);
  if (line.state !== "closed") text += " (" + line.settings + ")";
  if (line.simulator) text += ", the built-in simulator";
  if (line.reason) text += ". " + line.reason;
  span.textContent = text;
  document.getElementById("reconnect").classList.toggle("wanted", line.state !== "open");
}

let serverState = "unknown";
let serverGoneSince = null;

function showServer(state, detail) {
  const span = document.getElementById("server-state");
  span.dataset.state = state;
  serverState = state;
  if (state === "connected") {
    span.textContent = "console server: connected";
  } else if (state === "stopped") {
    span.textContent = "console server: stopped by you";
  } else if (state === "restarted") {
    span.textContent = "console server: started again with a new address; open the URL it printed";
  } else {
    span.textContent = "console server: not answering since " + serverGoneSince.toLocaleTimeString() +
        " (" + detail + "); the page reconnects when it is back";
  }
}

async function heartbeat() {
  if (serverState === "stopped") return;
  try {
    const reply = await api("/api/line", undefined, kAnswerMs);
    if (reply.status === 403) {
      showServer("restarted");
      return;
    }
    if (!reply.ok) return;
    const wasGone = serverState === "gone";
    serverGoneSince = null;
    showServer("connected");
    showLine(reply.data);
    if (wasGone) await pollTrace();
  } catch (e) {
    if (!(e instanceof ServerGone)) throw e;
    if (!serverGoneSince) serverGoneSince = new Date();
    showServer("gone", e.message === "no answer" ? "no answer within a second" : "it cannot be reached");
  }
}

// ---- results and their history ----

function loadHistory() {
  try {
    const kept = JSON.parse(localStorage.getItem(kHistoryKey) || "[]");
    return Array.isArray(kept) ? kept : [];
  } catch (e) {
    return [];
  }
}

let history = loadHistory();

function saveHistory() {
  while (history.length > kHistoryKept) history.shift();
  try {
    localStorage.setItem(kHistoryKey, JSON.stringify(history));
  } catch (e) {
    // A full storage keeps the page working; the history is then not kept.
  }
}

async function copyText(text, button) {
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    const area = el("textarea", {}, text);
    document.body.append(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  }
  button.textContent = "Copied";
  button.dataset.copied = text;
  setTimeout(() => { button.textContent = "Copy"; }, 1500);
}

function callText(entry) {
  return entry.name + (entry.args.length ? " " + entry.args.map((a) => JSON.stringify(a)).join(" ") : "");
}

// One entry of the results list, newest on top, with Re-run and Copy.
function renderResult(entry) {
  const item = el("li", { class: "result " + entry.kind });
  const actions = el("span", { class: "actions" });
  if (entry.name && exportsByName.has(entry.name)) {
    const rerun = el("button", { type: "button", class: "rerun", title: "Call it again with the same arguments" },
                     "Re-run");
    rerun.addEventListener("click", () => callExport(exportsByName.get(entry.name), entry.args));
    actions.append(rerun);
  }
  const copy = el("button", { type: "button", class: "copy", title: "Copy the call and its result" }, "Copy");
  copy.addEventListener("click", () => copyText(callText(entry) + "\n" + entry.lines.join("\n"), copy));
  actions.append(copy);
  item.append(el("div", { class: "headline" }, entry.lines[0], actions));
  for (const line of entry.lines.slice(1)) item.append(el("div", {}, line));
  item.append(el("div", { class: "when" }, new Date(entry.at).toLocaleTimeString()));
  const list = document.getElementById("results");
  list.prepend(item);
  while (list.children.length > kHistoryKept) list.lastChild.remove();
}

function showResult(entry) {
  entry.at = Date.now();
  history.push(entry);
  saveHistory();
  renderResult(entry);
}

function outcomeLines(outcome) {
  const lines = [outcome.name + ": " + outcome.description,
                 "result " + outcome.result + " (" + outcome.resultHex + "), ordinal " + outcome.ordinal];
  if (outcome.status) lines.push("status: " + outcome.status.text);
  if (outcome.data) {
    const d = outcome.data;
    lines.push(d.label + ": " + (d.length === 0 ? "none" : d.hex + "  \"" + d.text + "\" (" + d.length + " bytes)"));
  }
  if (outcome.note) lines.push(outcome.note);
  return lines;
}

// The calls made and the line trace, as a file to keep or send.
function exportText() {
  const trace = Array.from(document.getElementById("trace").childNodes, (n) => n.textContent.replace(/\n$/, ""));
  return JSON.stringify({ exported: new Date().toISOString(), calls: history, trace }, null, 2);
}

function exportHistory() {
  const blob = new Blob([exportText()], { type: "application/json" });
  const link = el("a", { href: URL.createObjectURL(blob),
                         download: "quarn-console-" + new Date().toISOString().replace(/[:.]/g, "-") + ".json" });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// ---- the line trace and the preview ----

// Trace requests run one after another, each from where the last ended, so
// no entry is shown twice; a request asked for while one waits to start is
// that same one.
let traceChain = Promise.resolve();
let traceQueued = false;
function pollTrace() {
  if (traceQueued) return traceChain;
  traceQueued = true;
  traceChain = traceChain.then(() => {
    traceQueued = false;
    return fetchTrace();
  }).catch(() => {});
  return traceChain;
}

async function fetchTrace() {
  const reply = await api("/api/trace?after=" + traceNext);
  if (!reply.ok) return;
  const pre = document.getElementById("trace");
  for (const line of reply.data.lines) {
    const span = el("span", line.startsWith("-- ") ? { class: "call" } : {}, line + "\n");
    pre.append(span);
  }
  while (pre.childNodes.length > kTraceLinesKept) pre.firstChild.remove();
  traceNext = reply.data.next;
  pre.scrollTop = pre.scrollHeight;
}

async function refreshPreview() {
  const reply = await api("/api/preview");
  if (!reply.ok || typeof reply.data !== "string") return;
  // Parsed as SVG and adopted: scripts in a parsed document never run.
  const svg = new DOMParser().parseFromString(reply.data, "image/svg+xml").documentElement;
  if (svg.nodeName !== "svg") return;
  document.getElementById("preview").replaceChildren(document.importNode(svg, true));
}

// ---- calls ----

async function callExport(entry, args) {
  const form = document.querySelector("form[data-export='" + entry.name + "']");
  if (args) entry.args.forEach((arg, i) => { form.elements[arg.name].value = args[i] === undefined ? "" : args[i]; });
  else args = entry.args.map((arg) => form.elements[arg.name].value);
  const problem = form.querySelector(".problem");
  problem.textContent = "";
  const button = form.querySelector("button");
  button.disabled = true;
  // The line shows up while the call runs, not only once it returned.
  tracePolling = setInterval(pollTrace, 300);
  const call = { name: entry.name, args, timeout: timeout() };
  try {
    const reply = await api("/api/call", call);
    if (reply.ok) {
      showResult({ ...call, lines: outcomeLines(reply.data), kind: reply.data.succeeded ? "succeeded" : "failed" });
      showLine(reply.data.line);
    } else {
      const message = refusalText(reply);
      problem.textContent = message;
      showResult({ ...call, lines: [entry.name + ": not sent: the arguments do not pass", message], kind: "refused" });
    }
  } catch (e) {
    if (!(e instanceof ServerGone)) throw e;
    showResult({ ...call, lines: [entry.name + ": not sent: the console server is not running",
                                  "start quarnctl console again; the page reconnects when it is back"],
                 kind: "refused" });
    await heartbeat();
  } finally {
    clearInterval(tracePolling);
    button.disabled = false;
  }
  await pollTrace();
  await refreshPreview();
}

function exportForm(entry) {
  const form = el("form", { class: "export", "data-export": entry.name });
  form.append(el("div", { class: "title" }, el("button", { type: "submit" }, entry.name),
                 el("span", { class: "ordinal" }, "#" + entry.ordinal + " " + entry.command)));
  form.append(el("div", { class: "summary" }, entry.summary));
  const args = el("div", { class: "args" });
  for (const arg of entry.args) {
    const wide = arg.kind === "bytes" || arg.kind === "text" || arg.kind === "line";
    const input = el("input", { name: arg.name, placeholder: arg.kind, title: arg.help, autocomplete: "off",
                                spellcheck: "false", class: wide ? "wide" : "" });
    args.append(el("label", { title: arg.help }, arg.name, input));
  }
  form.append(args, el("div", { class: "problem" }));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    callExport(entry);
  });
  return form;
}

async function lineAction(path, body, note) {
  try {
    const reply = await api(path, body);
    if (!reply.ok) {
      document.getElementById("port-note").textContent = refusalText(reply);
      return;
    }
    showLine(reply.data.line || reply.data);
    if (note) document.getElementById("port-note").textContent = note;
  } catch (e) {
    if (!(e instanceof ServerGone)) throw e;
    await heartbeat();
  }
  await pollTrace();
}

// ---- the port picker ----

// One port of the picker, under the COM number the line uses when one of
// its COM numbers is that.
function portOption(port, linePort) {
  const parts = [port.device];
  if (port.stable_name) parts.push(port.stable_name);
  let text = port.kind;
  if (port.vid) text += " " + port.vid + ":" + port.pid;
  if (port.product) text += " " + port.product;
  parts.push(text);
  if (port.probe) parts.push(port.probe.words);
  const coms = port.com.map((route) => route.com);
  if (coms.includes(linePort)) coms.unshift(linePort);
  const label = (coms.length ? "COM" + coms[0] : "no COM number") + " \u2014 " + parts.join(", ");
  const option = el("option", { value: coms.length ? String(coms[0]) : "" }, label);
  if (!coms.length) option.disabled = true;
  if (port.probe) option.dataset.answer = port.probe.answer;
  return option;
}

async function listPorts(probe) {
  const note = document.getElementById("port-note");
  note.textContent = probe ? "probing the free ports\u2026" : "";
  try {
    const reply = await api("/api/ports", probe ? {} : undefined);
    if (!reply.ok) {
      note.textContent = refusalText(reply);
      return;
    }
    const picker = document.getElementById("port-picker");
    picker.replaceChildren(...reply.data.ports.map((port) => portOption(port, reply.data.line.port)));
    if (!reply.data.ports.length) picker.append(el("option", { value: "" }, "no serial ports found"));
    const current = picker.querySelector("option[value='" + reply.data.line.port + "']");
    if (current) current.selected = true;
    showLine(reply.data.line);
    const ours = reply.data.ports.filter((p) => p.probe && p.probe.answer === "ours").length;
    note.textContent = probe ? "probed: our device answers on " + ours + " of " + reply.data.ports.length +
        " ports" : "The machine's serial ports, as quarnctl ports lists them.";
    if (reply.data.warnings) note.textContent += " " + reply.data.warnings.trim();
  } catch (e) {
    if (!(e instanceof ServerGone)) throw e;
    await heartbeat();
  }
  if (probe) await pollTrace();
}

// ---- status, filter, start ----

async function refreshStatus() {
  const panel = document.getElementById("status");
  let reply;
  try {
    reply = await api("/api/status", {});
  } catch (e) {
    if (!(e instanceof ServerGone)) throw e;
    panel.replaceChildren(el("p", { class: "problem" }, "the console server is not running"));
    await heartbeat();
    return;
  }
  if (!reply.ok) {
    panel.replaceChildren(el("p", { class: "problem" }, refusalText(reply)));
    return;
  }
  const rows = [];
  for (const item of reply.data.items) rows.push(el("div", { class: "status-item" }, outcomeLines(item).join("\n")));
  if (reply.data.device) rows.push(el("div", { class: "device" }, "simulator: " + reply.data.device));
  rows.push(el("div", { class: "hint" }, "read " + new Date().toLocaleTimeString()));
  panel.replaceChildren(...rows);
  showLine(reply.data.line);
  await pollTrace();
}

function applyFilter() {
  const wanted = document.getElementById("filter").value.toLowerCase().replace(/[-_ ]/g, "");
  for (const form of document.querySelectorAll("form.export"))
    form.hidden = wanted !== "" && !form.dataset.export.toLowerCase().includes(wanted);
}

async function stopConsole() {
  if (!confirm("Stop the console? It closes the port, and this page can no longer send calls."))
    return;
  try {
    await api("/api/shutdown", {});
  } catch (e) {
    if (!(e instanceof ServerGone)) throw e;
  }
  showServer("stopped");
}

async function start() {
  let reply;
  try {
    reply = await api("/api/exports");
  } catch (e) {
    serverGoneSince = new Date();
    showServer("gone", "it cannot be reached");
    setTimeout(start, kHeartbeatMs);
    return;
  }
  if (!reply.ok) {
    document.getElementById("server-state").textContent = refusalText(reply);
    return;
  }
  showServer("connected");
  exportsByName = new Map(reply.data.exports.map((entry) => [entry.name, entry]));
  const timeoutInput = document.getElementById("timeout");
  timeoutInput.value = reply.data.timeout;
  timeoutInput.max = reply.data.longestTimeout;
  document.getElementById("timeout-note").textContent = "at most " + reply.data.longestTimeout + " ms";
  document.getElementById("exports").replaceChildren(...reply.data.exports.map(exportForm));
  for (const entry of history) renderResult(entry);
  document.getElementById("filter").addEventListener("input", applyFilter);
  document.getElementById("refresh-status").addEventListener("click", refreshStatus);
  document.getElementById("clear-trace").addEventListener("click", () => document.getElementById("trace").replaceChildren());
  document.getElementById("export-history").addEventListener("click", exportHistory);
  document.getElementById("clear-history").addEventListener("click", () => {
    history = [];
    saveHistory();
    document.getElementById("results").replaceChildren();
  });
  document.getElementById("reconnect").addEventListener("click", () => lineAction("/api/reconnect", {}));
  document.getElementById("connect-port").addEventListener("click", () => {
    const port = document.getElementById("port-picker").value;
    if (port !== "") lineAction("/api/connect", { port: Number(port) });
  });
  document.getElementById("probe-ports").addEventListener("click", () => listPorts(true));
  document.getElementById("stop").addEventListener("click", stopConsole);
  await heartbeat();
  setInterval(heartbeat, kHeartbeatMs);
  await listPorts(false);
  document.body.dataset.ready = "true";
  await pollTrace();
  await refreshPreview();
}

start();
