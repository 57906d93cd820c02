// The console page: builds a form for every export from the tool's export
// table, sends calls, and shows results, the decoded line, the card preview
// and the status panel. Everything it shows is set as text, never as markup.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
let simulator = false;
let traceNext = 0;
let tracePolling = null;
const kTraceLinesKept = 5000;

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
  const type = response.headers.get("Content-Type") || "";
  const data = type.startsWith("application/json") ? await response.json() : await response.text();
  return { ok: response.ok, status: response.status, data };
}

function timeout() {
  const value = document.getElementById("timeout").value;
  return value === "" ? undefined : Number(value);
}

// One entry of the results list, newest on top.
function showResult(lines, kind) {
  const item = el("li", { class: "result " + kind });
  item.append(el("div", { class: "headline" }, lines[0]));
  for (const line of lines.slice(1)) item.append(el("div", {}, line));
  const list = document.getElementById("results");
  list.prepend(item);
  while (list.children.length > 200) list.lastChild.remove();
}

function outcomeLines(outcome) {
  const lines = [outcome.name + ": " + outcome.description,
                 "result " + outcome.result + " (" + outcome.resultHex + "), ordinal " + outcome.ordinal];
  if (outcome.status) lines.push("status: " + outcome.status.text);
  if (outcome.data) {
    const d = outcome.data;
    lines.push(d.label + ": " + (d.length === 0 ? "none" : d.hex + "  \"" + d.text + "\" (" + d.length + " bytes)"));
  }
  return lines;
}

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
  if (!simulator) return;
  const reply = await api("/api/preview");
  if (!reply.ok) return;
  // Parsed as SVG and adopted: scripts in a parsed document never run.
  const svg = new DOMParser().parseFromString(reply.data, "image/svg+xml").documentElement;
  if (svg.nodeName !== "svg") return;
  document.getElementById("preview").replaceChildren(document.importNode(svg, true));
}

async function callExport(form, entry) {
  const args = entry.args.map((arg) => form.elements[arg.name].value);
  const problem = form.querySelector(".problem");
  problem.textContent = "";
  const button = form.querySelector("button");
  button.disabled = true;
  // The line shows up while the call runs, not only once it returned.
  tracePolling = setInterval(pollTrace, 300);
  try {
    const reply = await api("/api/call", { name: entry.name, args, timeout: timeout() });
    if (reply.ok) {
      showResult(outcomeLines(reply.data), reply.data.succeeded ? "succeeded" : "failed");
    } else {
      const message = reply.data && reply.data.error ? reply.data.error : "HTTP " + reply.status;
      problem.textContent = message;
      showResult([entry.name + ": not sent (" + reply.status + ")", message], "refused");
    }
  } catch (e) {
    showResult([entry.name + ": no answer from the console", String(e)], "refused");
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
    callExport(form, entry);
  });
  return form;
}

async function refreshStatus() {
  const panel = document.getElementById("status");
  const reply = await api("/api/status", {});
  if (!reply.ok) {
    panel.replaceChildren(el("p", { class: "problem" }, reply.data.error || "HTTP " + reply.status));
    return;
  }
  const rows = [];
  for (const item of reply.data.items) rows.push(el("div", { class: "status-item" }, outcomeLines(item).join("\n")));
  if (reply.data.device) rows.push(el("div", { class: "device" }, "simulator: " + reply.data.device));
  rows.push(el("div", { class: "hint" }, "read " + new Date().toLocaleTimeString()));
  panel.replaceChildren(...rows);
  await pollTrace();
}

function applyFilter() {
  const wanted = document.getElementById("filter").value.toLowerCase().replace(/[-_ ]/g, "");
  for (const form of document.querySelectorAll("form.export"))
    form.hidden = wanted !== "" && !form.dataset.export.toLowerCase().includes(wanted);
}

async function start() {
  const reply = await api("/api/exports");
  const connection = document.getElementById("connection");
  if (!reply.ok) {
    connection.textContent = reply.data.error || "HTTP " + reply.status;
    return;
  }
  simulator = reply.data.simulator;
  connection.textContent = "COM" + reply.data.port + (simulator ? ", the built-in simulator"
      : ": the line as the library traces it; no card preview");
  document.getElementById("timeout").value = reply.data.timeout;
  document.getElementById("exports").replaceChildren(...reply.data.exports.map(exportForm));
  document.getElementById("filter").addEventListener("input", applyFilter);
  document.getElementById("refresh-status").addEventListener("click", refreshStatus);
  document.getElementById("clear-trace").addEventListener("click", () => document.getElementById("trace").replaceChildren());
  document.getElementById("stop").addEventListener("click", async () => {
    await api("/api/shutdown", {});
    connection.textContent = "console stopped";
  });
  document.body.dataset.ready = "true";
  await pollTrace();
  await refreshPreview();
}

start();
