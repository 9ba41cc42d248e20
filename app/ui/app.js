// Quorvane's page: reads the guard's state from the console fifteen times a
// second, paints it, and sends the user's choices as the console's commands.
// The page reads and never decides: what it shows comes from the last
// snapshot, and a setting it sends shows as in force only when a later
// snapshot says so. Text from a snapshot or a reply is always set as text.
"use strict";

// ---------------------------------------------------------------- bridge

// The run's secret travels in the address's fragment, which never reaches the
// server; it is dropped from the visible address at once and kept here.
const bridgeKey = (() => {
  const match = /^#k=([0-9a-f]{64})$/.exec(location.hash);
  if (location.hash) history.replaceState(null, "", location.pathname + location.search);
  return match ? match[1] : null;
})();

async function bridgePost(path, body) {
  const reply = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quorv-Key": bridgeKey || "" },
    body: JSON.stringify(body),
  });
  if (reply.status !== 200) throw "bridge refused";
  const answer = await reply.json();
  if (answer && Object.hasOwn(answer, "err")) throw answer.err;
  return answer ? answer.ok : undefined;
}

function invoke(cmd, args) {
  return bridgePost("/invoke", { cmd, args: args || {} });
}

function windowOp(op) {
  return bridgePost("/window", { op });
}

const eventHandlers = new Map();
let eventStreamOpen = false;

function listen(name, handler) {
  if (!eventHandlers.has(name)) eventHandlers.set(name, []);
  eventHandlers.get(name).push(handler);
  if (!eventStreamOpen) {
    eventStreamOpen = true;
    readEvents();
  }
}

function dispatchEvent(name, data) {
  let payload = null;
  try {
    payload = JSON.parse(data);
  } catch {
    return;
  }
  for (const handler of eventHandlers.get(name) || []) handler({ event: name, payload });
}

// EventSource cannot send the key header, so the stream is read by hand; the
// console ends it when it restarts, and the page comes back after a second.
async function readEvents() {
  try {
    const reply = await fetch("/events", { headers: { "X-Quorv-Key": bridgeKey || "" } });
    if (reply.status === 200 && reply.body) {
      const reader = reply.body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += value;
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          let name = null;
          const data = [];
          for (const line of block.split("\n")) {
            if (line.startsWith("event:")) name = line.slice(6).trim();
            else if (line.startsWith("data:")) data.push(line.slice(5).trimStart());
          }
          if (name) dispatchEvent(name, data.join("\n"));
        }
      }
    }
  } catch {
    // The console is gone or restarting: try again below.
  }
  setTimeout(readEvents, 1000);
}

// ---------------------------------------------------------------- page state

const TABS = ["etat", "substrat", "parefeu", "extensions", "rapport", "preuve", "parametres", "maj", "apropos"];
const ROLE_ORDER = ["free", "memory", "compute", "reflect", "link", "gate"];
const ROLE_COLOR = {
  free: "#3f4c5c",
  memory: "#38bdf8",
  compute: "#22d3ee",
  reflect: "#f472b6",
  link: "#a78bfa",
  gate: "#fbbf24",
};
const REGIME_ORDER = ["user", "habitual", "unusual"];
const REGIME_COLOR = { user: "#34d399", habitual: "#38bdf8", unusual: "#f87171" };
const HYP_ORDER = ["hyp.rancon", "hyp.persistance", "hyp.exfiltration", "hyp.credentials", "hyp.resolution"];
const RESONANCE_THRESHOLD = 0.6;
const EXT_HARD_FLAGS = [
  "ext.flag.web_request",
  "ext.flag.cookies",
  "ext.flag.native",
  "ext.flag.debugger",
  "ext.flag.proxy",
  "ext.flag.sideloaded",
  "ext.flag.unsigned",
];
const PROC_ROWS = 8;
const BROWSER_NAMES = {
  chrome: "Chrome",
  edge: "Edge",
  brave: "Brave",
  vivaldi: "Vivaldi",
  opera: "Opera",
  firefox: "Firefox",
};
const POLL_MS = 1000 / 15;
const LOCK_WAIT_MS = 20000;

function readStored(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key, value) {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // A full or refused storage only loses a preference.
  }
}

function detectLang() {
  const tag = (navigator.language || "en").slice(0, 2).toLowerCase();
  return LANGS.includes(tag) ? tag : "en";
}

let lang = readStored("quorv.lang") ?? detectLang();
let frame = null;
let tab = readStored("quorv.tab") || "etat";
let lastPulseCounts = {};
let askPid = null;
let askOccupe = false;
// The question just answered can come back for a few readings, until the guard
// has taken the answer; it is not asked twice.
let askRepondu = null;
let builtLang = null;
const els = { roles: {}, organs: {}, procRows: [], regimes: null, regimeLang: null, hyps: null, hypLang: null };
let extSignature = "";
let etatSignature = "";
let coffrePrevenu = null;
let coffreMinute = null;
let mountBusy = false; // the guard installation runs: the install button keeps its state
let verrouVu = null;
let verrouAttente = null;
let verrouMode = null;

// ---------------------------------------------------------------- helpers

const $ = (id) => document.getElementById(id);
const tr = (key, value, value2) => t(lang, key, value, value2);

// Writes that would change nothing are skipped, so an unchanged snapshot
// touches no node fifteen times a second.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}
function setClass(el, className) {
  if (el.className !== className) el.className = className;
}
function setHidden(el, hidden) {
  if (el.hidden !== hidden) el.hidden = hidden;
}
function setWidth(el, width) {
  if (el.quorvWidth !== width) {
    el.quorvWidth = width;
    el.style.width = width;
  }
}
function setColor(el, property, color) {
  if (el.style[property] !== color) el.style[property] = color;
}
function make(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}
function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
// A catalogue text, or the raw text when the catalogue has no such key.
function trOr(key, raw) {
  const text = tr(key);
  return text.startsWith("[") ? raw : text;
}

// ---------------------------------------------------------------- numbers

const formatters = new Map();
function formatter(options) {
  const id = lang + JSON.stringify(options);
  let f = formatters.get(id);
  if (!f) {
    try {
      f = new Intl.NumberFormat(lang, options);
    } catch {
      f = new Intl.NumberFormat(undefined, options);
    }
    formatters.set(id, f);
  }
  return f;
}

function fmtInt(n) {
  return formatter({ maximumFractionDigits: 0 }).format(Math.round(n));
}
function fmtDec(n, d) {
  return formatter({ minimumFractionDigits: d, maximumFractionDigits: d }).format(n);
}
function fmtBytes(n) {
  if (n < 1024) return n + " B";
  if (n < 1048576) return (n / 1024).toFixed(1) + " KB";
  if (n < 1073741824) return (n / 1048576).toFixed(1) + " MB";
  return (n / 1073741824).toFixed(2) + " GB";
}
function fmtRate(bytes, windowMs) {
  const ms = windowMs > 0 ? windowMs : 500;
  return fmtBytes(Math.round((bytes * 1000) / ms)) + "/s";
}
function fmtDuration(s) {
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = Math.floor(s % 60);
  const two = (v) => String(v).padStart(2, "0");
  return h > 0 ? h + ":" + two(m) + ":" + two(sec) : two(m) + ":" + two(sec);
}
function fmtIdle(ms) {
  const s = ms / 1000;
  const [value, unit] = s < 60 ? [Math.floor(s), "second"] : s < 3600 ? [Math.floor(s / 60), "minute"] : [Math.floor(s / 3600), "hour"];
  try {
    return formatter({ style: "unit", unit, unitDisplay: "short" }).format(value);
  } catch {
    return value + " " + unit[0];
  }
}

// ---------------------------------------------------------------- polling

async function poll() {
  let reply;
  try {
    reply = await invoke("lire_etat");
  } catch (error) {
    console.error("lecture de l'etat impossible", error);
    return;
  }
  if (reply === null || reply === undefined) return;
  renderLink(reply.link);
  if (reply.mesh === undefined) return;
  frame = reply;
  render(frame);
}

function renderLink(link) {
  const banner = $("link-banner");
  if (!link) {
    setHidden(banner, true);
    return;
  }
  if (link.up && !link.stale) {
    setHidden(banner, true);
    document.body.classList.remove("link-down");
    return;
  }
  setHidden(banner, false);
  document.body.classList.add("link-down");
  setText($("link-text"), tr(link.ever ? "link.lost" : "link.absent"));
  setText($("link-hint"), tr(link.ever ? "link.lost.hint" : "link.absent.hint"));
  if (!mountBusy) setHidden($("link-mount"), !!link.ever);
}

function render(f) {
  const m = f.mesh;
  setText($("loop-hz"), Number(f.measured_hz).toFixed(1));
  setText($("tick-count"), fmtInt(m.tick));
  setText($("uptime"), fmtDuration(f.uptime_seconds));

  renderTemoin(f.temoin_secondes);
  renderCoffre(f);
  suivreVerrou(f);
  renderVerrou();

  let dot = "dot";
  let label = "status.observing";
  if (m.regime === "critical") (dot = "dot crit"), (label = "status.degraded");
  else if (m.regime === "frugal") dot = "dot warn";
  setClass($("protection-dot"), dot);
  setText($("protection-label"), tr(label));

  const ratio = m.energy_capacity > 0 ? m.energy_available / m.energy_capacity : 0;
  setWidth($("energy-fill"), (ratio * 100).toFixed(1) + "%");
  setClass($("energy-fill"), ratio < 0.18 ? "energy-fill crit" : ratio < 0.4 ? "energy-fill warn" : "energy-fill");
  setText($("energy-available"), Number(m.energy_available).toFixed(1));
  setText($("energy-capacity"), Number(m.energy_capacity).toFixed(0));
  setText($("energy-used"), Number(m.energy_used).toFixed(3));
  setText($("energy-recovered"), Number(m.energy_recovered).toFixed(3));
  if (m.pressure) {
    setText($("energy-load"), Number(m.pressure.load).toFixed(2));
    setClass($("energy-load"), m.pressure.load > 1 ? "mono warn" : "mono");
    setText($("energy-gain"), "×" + Number(m.pressure.gain).toFixed(2));
    setClass($("energy-gain"), m.pressure.gain < 0.9 ? "mono warn" : "mono");
  }
  setText($("regime-badge"), tr("energy." + m.regime));
  setClass($("regime-badge"), "regime " + m.regime);
  setText($("m-total"), fmtInt(m.total_nodes));
  setText($("m-links"), fmtInt(m.total_links));
  setText($("m-active"), fmtInt(m.active_nodes));
  setText($("m-stale"), fmtInt(m.stale_nodes));
  setText($("m-floor"), String(m.reserve_floor));
  setText($("m-free"), "(" + m.free_nodes + ")");

  if (builtLang !== lang) buildStructure();
  renderRoles(m);
  renderOrgans(f.organs || []);
  renderSystem(f);
  renderRegimes(f);
  renderHypotheses(f);
  renderProcesses((f.reading && f.reading.top_processes) || []);
  renderAsk(f.questions || []);
  renderExtensions(f);
  renderEtat(f);
}

// ---------------------------------------------------------------- panels

function buildStructure() {
  const roles = $("roles");
  const legend = $("legend");
  roles.replaceChildren();
  legend.replaceChildren();
  els.roles = {};
  for (const role of ROLE_ORDER) {
    const row = make("div", "role-row");
    const swatch = make("span", "role-swatch");
    swatch.style.background = ROLE_COLOR[role];
    const bar = make("span", "role-bar");
    const fill = make("span", "role-fill");
    fill.style.background = ROLE_COLOR[role];
    bar.append(fill);
    const count = make("span", "role-count mono", "--");
    row.append(swatch, make("span", "role-name", tr("role." + role)), bar, count);
    roles.append(row);
    els.roles[role] = { fill, count };

    const item = make("span", "legend-item");
    const mark = make("span", "role-swatch");
    mark.style.background = ROLE_COLOR[role];
    item.append(mark, make("span", "", tr("role." + role)));
    legend.append(item);
  }
  $("organs").replaceChildren();
  els.organs = {};
  lastPulseCounts = {};
  $("proc-body").replaceChildren();
  els.procRows = [];
  builtLang = lang;
}

function renderRoles(m) {
  const total = Math.max(1, m.total_nodes);
  for (const role of ROLE_ORDER) {
    const n = m[role + "_nodes"];
    const row = els.roles[role];
    setWidth(row.fill, ((n / total) * 100).toFixed(1) + "%");
    setText(row.count, String(n));
  }
}

function renderOrgans(organs) {
  const list = $("organs");
  for (const organ of organs) {
    let row = els.organs[organ.name];
    if (!row) {
      const item = make("div", "organ");
      const pulse = make("span", "organ-dot");
      const freq = make("span", "organ-freq mono");
      const count = make("span", "organ-count mono");
      item.append(pulse, make("span", "organ-name", trOr("organ." + organ.name, organ.name)), freq, count);
      list.append(item);
      row = els.organs[organ.name] = { pulse, freq, count };
    }
    const slowed = typeof organ.metabolism === "number" && organ.metabolism < 0.985;
    setText(row.freq, organ.pulse_hz + " Hz" + (slowed ? " ×" + organ.metabolism.toFixed(2) : ""));
    setClass(row.freq, slowed ? "organ-freq mono warn" : "organ-freq mono");
    setText(row.count, "  " + fmtInt(organ.pulses));
    const before = lastPulseCounts[organ.name];
    if (before !== undefined && organ.pulses > before) {
      // Replays the beat: the class must go, the layout see it gone, then come back.
      row.pulse.classList.remove("beat");
      void row.pulse.offsetWidth;
      row.pulse.classList.add("beat");
    }
    lastPulseCounts[organ.name] = organ.pulses;
  }
}

function gauge(fill, value, percent, warnAbove, critAbove) {
  setWidth(fill, percent + "%");
  setClass(fill, percent > critAbove ? "gauge-fill crit" : percent > warnAbove ? "gauge-fill warn" : "gauge-fill");
  setText(value, percent.toFixed(0) + "%");
}

function renderSystem(f) {
  const r = f.reading || {};
  const cpu = Math.min(100, r.cpu_percent || 0);
  gauge($("cpu-fill"), $("cpu-value"), cpu, 60, 85);
  const mem = r.memory_total_mb ? (r.memory_used_mb / r.memory_total_mb) * 100 : 0;
  gauge($("mem-fill"), $("mem-value"), mem, 75, 90);
  setText(
    $("cpu-self"),
    r.self_cpu_service === null || r.self_cpu_service === undefined
      ? tr("system.self_pending")
      : tr("system.self_cpu", fmtDec(r.self_cpu_service, 2)),
  );
  setText($("mem-self"), tr("system.self_memory", fmtDec(r.self_memory_service_mb || 0, 0)));
  setText($("s-proc"), fmtInt(r.process_count || 0));
  setText($("s-known"), fmtInt(f.familiar_programs || 0));
  setText($("s-canaries"), fmtInt(f.canaries || 0));
  setText($("s-decoys"), fmtInt(f.decoys || 0));
  renderRiposte(f);
  setText($("s-netin"), fmtRate(r.net_in_bytes || 0, r.net_window_ms));
  setText($("s-netout"), fmtRate(r.net_out_bytes || 0, r.net_window_ms));
}

function renderRiposte(f) {
  const iso = f.isolation;
  if (!iso) return;
  let key = "riposte.armed";
  if (iso.state === "isolated") key = "riposte.isolated";
  else if (iso.state === "failed") key = "riposte.failed";
  else if (!iso.armed) key = "riposte.disarmed";
  else if (iso.simulating) key = "riposte.simulating";
  setText($("riposte-label"), tr(key));
  setText($("riposte-count"), iso.seconds_left !== null && iso.seconds_left !== undefined ? iso.seconds_left + " s" : "");
  let dot = "coverage-dot off";
  if (iso.state === "isolated") dot = "coverage-dot crit";
  else if (iso.state === "failed" || (iso.armed && !iso.simulating)) dot = "coverage-dot warn";
  setClass($("riposte-dot"), dot);
  renderRetour(f);
  renderDevices(f);
  renderDetresse(f);
}

function renderRetour(f) {
  const rec = f.recovery;
  if (!rec) return;
  let label = tr(rec.posture);
  if (rec.reprises > 0) label += " · " + fmtInt(rec.reprises) + " " + tr("recovery.restored");
  setText($("retour-label"), label);
  setText($("retour-count"), fmtInt(rec.points));
  setClass($("retour-dot"), rec.points <= 1 ? "coverage-dot warn" : "coverage-dot");
}

function renderDevices(f) {
  const devices = f.devices || [];
  setHidden($("appareils"), devices.length === 0);
  if (devices.length > 0)
    setText($("appareils-label"), devices.map(([key, program]) => tr(key) + " · " + program).join("   "));
}

function renderDetresse(f) {
  const d = f.distress;
  if (!d) return;
  if (d.available) {
    setText($("detresse-label"), d.count > 0 ? tr("distress.triggered", d.count) : tr("distress.ready"));
    setText($("detresse-combo"), d.combo);
    setClass($("detresse-dot"), d.count > 0 ? "coverage-dot crit" : "coverage-dot");
  } else {
    setText($("detresse-label"), tr("distress.unavailable"));
    setText($("detresse-combo"), "");
    setClass($("detresse-dot"), "coverage-dot warn");
  }
}

// One row of a name, a bar and a count, as the regime and hypothesis lists use.
function barRow(className, name, color) {
  const row = make("div", className);
  const bar = make("span", "regime-bar");
  const fill = make("span", "regime-fill");
  if (color) fill.style.background = color;
  bar.append(fill);
  const count = make("span", "regime-count mono", "--");
  row.append(make("span", "regime-name", name), bar, count);
  return { row, fill, count };
}

function renderRegimes(f) {
  const key = f.presence || (f.user_present ? "presence.at_keyboard" : "presence.unknown");
  setClass(
    $("presence-dot"),
    key === "presence.at_keyboard" ? "presence-dot active" : key === "presence.unknown" ? "presence-dot unknown" : "presence-dot",
  );
  setText(
    $("presence-label"),
    key === "presence.away" && f.idle_ms !== null && f.idle_ms !== undefined ? tr(key, fmtIdle(f.idle_ms)) : tr(key),
  );
  setHidden($("scope-note"), f.elevated === true);

  setClass($("tracing-dot"), f.tracing ? "coverage-dot active" : "coverage-dot degraded");
  setText($("tracing-label"), tr(f.tracing ? "coverage.live" : "coverage.polling"));
  const count = $("tracing-count");
  if (!f.tracing) setText(count, "");
  else if (f.traced_dropped > 0) setText(count, tr("coverage.dropped", fmtInt(f.traced_dropped)));
  else setText(count, fmtInt(f.traced_events || 0));
  setClass(count, f.tracing && f.traced_dropped > 0 ? "mono dim warn-text" : "mono dim");

  if (els.regimeLang !== lang) {
    const list = $("regimes");
    list.replaceChildren();
    els.regimes = {};
    for (const regime of REGIME_ORDER) {
      const row = barRow("regime-row " + regime, tr("regime." + regime), REGIME_COLOR[regime]);
      list.append(row.row);
      els.regimes[regime] = row;
    }
    els.regimeLang = lang;
  }
  const tally = f.tally || { user: 0, habitual: 0, unusual: 0 };
  const total = Math.max(1, tally.user + tally.habitual + tally.unusual);
  for (const regime of REGIME_ORDER) {
    const row = els.regimes[regime];
    setWidth(row.fill, ((tally[regime] / total) * 100).toFixed(1) + "%");
    setText(row.count, fmtInt(tally[regime]));
  }
}

function renderHypotheses(f) {
  if (els.hypLang !== lang) {
    const list = $("hypotheses");
    list.replaceChildren();
    els.hyps = {};
    for (const key of HYP_ORDER) {
      const row = barRow("regime-row hyp", tr(key + ".short"));
      const sub = make("div", "hyp-sous mono dim");
      sub.hidden = true;
      list.append(row.row, sub);
      els.hyps[key] = { ...row, sub };
    }
    els.hypLang = lang;
  }
  for (const h of f.hypotheses || []) {
    const row = els.hyps[h.key];
    if (!row) continue;
    const pct = Math.min(1, Math.max(0, h.activation || 0));
    setWidth(row.fill, (pct * 100).toFixed(1) + "%");
    setColor(row.fill, "background", h.resonant ? "#f87171" : pct > RESONANCE_THRESHOLD * 0.5 ? "#fbbf24" : "#38bdf8");
    setClass(row.row, h.resonant ? "regime-row hyp resonant" : "regime-row hyp");
    setText(row.count, fmtDec(pct * 100, 0) + " %");
    const parts = [];
    if (h.provenances > 0) parts.push(tr("hyp.sources", fmtInt(h.provenances)));
    if (h.retrait > 0.001) parts.push(tr("hyp.withdrawn", fmtDec(h.retrait * 100, 1)));
    const sub = parts.join("  ·  ");
    setText(row.sub, sub);
    setHidden(row.sub, sub === "");
  }
  const unprotected = f.lsass_protected === false;
  setHidden($("lsass"), !unprotected);
  if (unprotected) {
    setClass($("lsass-dot"), "coverage-dot warn");
    setText($("lsass-label"), tr("posture.lsass_unprotected"));
  }
}

function renderProcesses(top) {
  const body = $("proc-body");
  if (els.procRows.length === 0) {
    for (let i = 0; i < PROC_ROWS; i++) {
      const tr_ = make("tr");
      const nameCell = make("td", "proc-name");
      const mark = make("span", "proc-new");
      const name = make("span");
      nameCell.append(mark, name);
      const cpu = make("td", "num mono");
      const mem = make("td", "num mono");
      tr_.append(nameCell, cpu, mem);
      tr_.hidden = true;
      body.append(tr_);
      els.procRows.push({ tr: tr_, nameCell, mark, name, cpu, mem });
    }
  }
  els.procRows.forEach((row, i) => {
    const p = top[i];
    setHidden(row.tr, !p);
    if (!p) return;
    const title = p.name + " · PID " + p.pid;
    if (row.nameCell.title !== title) row.nameCell.title = title;
    setHidden(row.mark, !p.is_new);
    setText(row.name, p.name);
    setText(row.cpu, Number(p.cpu).toFixed(1));
    setText(row.mem, Number(p.memory_mb).toFixed(0));
  });
}

function renderExtensions(f) {
  const badge = $("ext-badge");
  const risky = f.risky_extensions || 0;
  setHidden(badge, risky === 0);
  if (risky !== 0) setText(badge, String(risky));
  const calm = $("ext-calme");
  const elevated = f.elevated_extensions || 0;
  setHidden(calm, elevated === 0);
  if (elevated !== 0) setText(calm, tr("ext.elevated_explain").replace("{0}", () => fmtInt(elevated)));

  const list = f.extensions || [];
  const signature =
    list.map((e) => e.browser + ":" + e.id + ":" + e.version + ":" + e.enabled + ":" + e.risk).join("|") + "#" + lang;
  if (signature === extSignature) return;
  extSignature = signature;
  setHidden($("ext-empty"), list.length !== 0);
  const items = list.map((e) => {
    const item = make("li", e.enabled ? "consent ext" : "consent ext disabled");
    const builtin = e.origin === "builtin";
    const risk = builtin
      ? make("span", "ext-risk builtin", tr("ext.risk.builtin"))
      : make("span", "ext-risk " + e.risk, tr("ext.risk." + e.risk));
    const body = make("div", "consent-body");
    const meta = [BROWSER_NAMES[e.browser] || e.browser, "v" + e.version, tr("ext.origin." + e.origin)];
    if (!e.enabled) meta.push(tr("ext.disabled"));
    body.append(make("span", "consent-name", e.name), make("span", "consent-detail", meta.join("  ·  ")));
    if (e.flags && e.flags.length > 0) {
      const flags = make("div", "ext-flags");
      for (const flag of e.flags) {
        const hard = e.risk === "high" && EXT_HARD_FLAGS.includes(flag);
        flags.append(make("span", hard ? "ext-flag hard" : "ext-flag", tr(flag + ".short")));
      }
      body.append(flags);
    }
    item.append(risk, body);
    return item;
  });
  $("ext-list").replaceChildren(...items);
}

function renderEtat(f) {
  const todo = [];
  const questions = f.questions || [];
  if (questions.length > 0) todo.push([tr("status.todo_question", questions[0].name), true]);
  if (f.guard && f.guard.journal === false) todo.push([tr("status.todo_journal"), true]);
  if (f.guard && f.guard.last_stop === "interrupted") todo.push([tr("status.todo_laststop"), true]);
  if (f.guard && f.guard.hardening_refused && f.guard.hardening_refused.length > 0)
    todo.push([tr("status.todo_hardening", f.guard.hardening_refused.join(" ; ")), false]);
  if (f.temoin_secondes !== undefined && f.temoin_secondes !== null) todo.push([tr("status.todo_temoin"), false]);
  if (f.isolation && !f.isolation.armed) todo.push([tr("status.todo_disarmed"), false]);
  if (f.tracing === false) todo.push([tr("status.files_blind"), true]);

  const lines = [
    tr("status.watching", fmtDuration(f.uptime_seconds)),
    tr("status.programs", fmtInt(f.familiar_programs || 0)),
    tr("status.traps", fmtInt(f.canaries || 0), fmtInt(f.decoys || 0)),
  ];
  if (f.recovery) lines.push(tr("status.restore", fmtInt(f.recovery.points)));
  if (f.guard) lines.push(tr("status.journal_lines", fmtInt(f.guard.journal_written)));
  lines.push(tr(f.tracing === true ? "status.files_watch" : "status.files_blind"));

  // The lists change a few times a minute at most (the watch time); rebuilt only then.
  const signature = JSON.stringify([todo, lines]);
  if (signature === etatSignature) return;
  etatSignature = signature;

  const state = todo.some(([, grave]) => grave) ? "bad" : todo.length > 0 ? "watch" : "ok";
  const items =
    todo.length === 0
      ? [make("li", "etat-rien", tr("status.todo_none"))]
      : todo.map(([text, grave]) => make("li", grave ? "etat-item grave" : "etat-item attente", text));
  $("et-faire").replaceChildren(...items);
  $("et-lignes").replaceChildren(...lines.map((text) => make("li", "etat-ligne", text)));
  setText($("et-titre"), tr("status.headline_" + state));
  setText($("et-explique"), tr("status.explain_" + state));
  setClass($("et-pastille"), "etat-pastille " + state);
}

function resteTemoin(s) {
  const days = Math.floor(s / 86400);
  const hours = Math.floor((s % 86400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  if (days > 0) return tr("witness.left_days", fmtInt(days)).replace("{1}", () => fmtInt(hours));
  return tr("witness.left_hours", hours).replace("{1}", () => String(minutes));
}

function renderTemoin(seconds) {
  const on = typeof seconds === "number" && seconds > 0;
  setHidden($("temoin-bandeau"), !on);
  if (on) setText($("temoin-reste"), resteTemoin(seconds));
  setText($("tm-etat"), on ? tr("witness.on", resteTemoin(seconds)) : tr("witness.off"));
}

function renderCoffre(f) {
  const banner = $("coffre-bandeau");
  if (f.coffre === undefined || f.coffre === null) {
    setHidden(banner, true);
    return;
  }
  const startMinute = Math.round((Date.now() - f.uptime_seconds * 1000) / 60000);
  const dismissed = Number(readStored("quorv.coffre.ferme")) || 0;
  const isDismissed = dismissed > 0 && Math.abs(dismissed - startMinute) <= 2;
  setText($("coffre-constat"), tr(f.coffre));
  coffreMinute = startMinute;
  setHidden(banner, isDismissed);
  if (!isDismissed && coffrePrevenu === null) {
    coffrePrevenu = startMinute;
    invoke("prevenir", { titre: tr("notify.title"), texte: tr("vault.notify") }).catch(() => {});
  }
}

function wireCoffre() {
  $("coffre-ok").addEventListener("click", () => {
    if (coffreMinute !== null) store("quorv.coffre.ferme", String(coffreMinute));
    setHidden($("coffre-bandeau"), true);
  });
}

// ---------------------------------------------------------------- tabs and window

function showTab(name) {
  tab = TABS.includes(name) ? name : "etat";
  store("quorv.tab", tab);
  for (const each of TABS) setHidden($("page-" + each), each !== tab);
  for (const button of document.querySelectorAll(".tab"))
    button.setAttribute("aria-selected", button.dataset.tab === tab ? "true" : "false");
}

function wireTabs() {
  const buttons = [...document.querySelectorAll(".tab")];
  buttons.forEach((button, i) => {
    button.addEventListener("click", () => showTab(button.dataset.tab));
    button.addEventListener("keydown", (e) => {
      if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
      e.preventDefault();
      const next = buttons[(i + (e.key === "ArrowRight" ? 1 : buttons.length - 1)) % buttons.length];
      next.focus();
      showTab(next.dataset.tab);
    });
  });
  $("et-detail").addEventListener("click", () => showTab("substrat"));
  showTab(tab);
}

function wireWindowControls() {
  // Outside the console (no secret, so no bridge) the page has no window to act on.
  if (!bridgeKey) {
    document.querySelector(".window-controls").hidden = true;
    return;
  }
  $("wc-min").addEventListener("click", () => windowOp("minimize").catch(() => {}));
  $("wc-max").addEventListener("click", () => windowOp("toggle_maximize").catch(() => {}));
  $("wc-close").addEventListener("click", demanderFermeture);
  // The top bar stands in for the missing title bar: dragging it moves the window.
  const bar = document.querySelector("[data-drag-region]");
  const onControl = (e) => e.target.closest("button, select, input, label");
  bar.addEventListener("mousedown", (e) => {
    if (e.button === 0 && e.detail === 1 && !onControl(e)) windowOp("start_dragging").catch(() => {});
  });
  bar.addEventListener("dblclick", (e) => {
    if (!onControl(e)) windowOp("toggle_maximize").catch(() => {});
  });
}

// ---------------------------------------------------------------- close question

function choixFermeture() {
  return readStored("quorv.close") === "reduire" ? "reduire" : null;
}

function montrerChoixFermeture() {
  const remembered = choixFermeture() !== null;
  setText($("cl-current"), tr(remembered ? "close.setting_hide" : "close.setting_ask"));
  $("cl-forget").disabled = !remembered;
}

function demanderFermeture() {
  if (choixFermeture() === "reduire") {
    reduire();
    return;
  }
  setText($("close-issue"), "");
  $("close-remember").checked = false;
  for (const id of ["close-hide", "close-stop", "close-cancel"]) $(id).disabled = false;
  setHidden($("close"), false);
  $("close-hide").focus();
}

function refermerLaQuestion() {
  setHidden($("close"), true);
}

function reduire() {
  invoke("reduire_en_icone").catch(() => {});
}

async function arreter() {
  for (const id of ["close-hide", "close-stop", "close-cancel"]) $(id).disabled = true;
  setText($("close-issue"), tr("close.stopping"));
  await invoke("arreter_substrat").catch(() => {});
  // Quits only once the guard is seen silent: two readings in a row without the link up.
  const started = Date.now();
  let silent = 0;
  while (silent < 2 && Date.now() - started < 10000) {
    await sleep(200);
    let up = false;
    try {
      const reply = await invoke("lire_etat");
      up = !!(reply && reply.link && reply.link.up === true);
    } catch {
      up = false;
    }
    silent = up ? 0 : silent + 1;
  }
  if (silent < 2) {
    setText($("close-issue"), tr("close.stop_timeout"));
    await sleep(2500);
  }
  invoke("quitter_application").catch(() => {});
}

function wireClose() {
  $("close-hide").addEventListener("click", () => {
    if ($("close-remember").checked) {
      store("quorv.close", "reduire");
      montrerChoixFermeture();
    }
    refermerLaQuestion();
    reduire();
  });
  $("close-stop").addEventListener("click", arreter);
  $("close-cancel").addEventListener("click", refermerLaQuestion);
  $("close").addEventListener("keydown", (e) => {
    if (e.key === "Escape" && !$("close-cancel").disabled) refermerLaQuestion();
  });
  $("cl-forget").addEventListener("click", () => {
    store("quorv.close", null);
    montrerChoixFermeture();
  });
  if (bridgeKey) listen("quorv://fermeture", demanderFermeture);
}

// ---------------------------------------------------------------- question about a held program

function askRememberCounts() {
  return !$("ask-remember-row").hidden && $("ask-remember").checked;
}

function majAskMdp() {
  const show = !!(verrouVu && verrouVu.protege) && askRememberCounts();
  setHidden($("ask-mdp"), !show);
  if (!show) setText($("ask-mdp-erreur"), "");
}

function hideAsk() {
  askRepondu = askPid;
  askPid = null;
  setHidden($("ask"), true);
}

function renderAsk(questions) {
  if (askRepondu !== null && !questions.some((q) => q.pid === askRepondu)) askRepondu = null;
  const waiting = questions.filter((q) => q.pid !== askRepondu);
  if (waiting.length === 0) {
    if (askPid !== null) {
      hideAsk();
      askRepondu = null;
    }
    return;
  }
  const q = waiting[0];
  if (q.pid !== askPid) {
    askPid = q.pid;
    setText($("ask-what"), tr(q.reason, q.detail));
    setText($("ask-program"), q.name + "  ·  PID " + q.pid);
    setHidden($("ask-remember-row"), !q.can_remember);
    setHidden($("ask-remember-note"), !q.can_remember);
    $("ask-remember").checked = true;
    $("ask-mdp").value = "";
    setText($("ask-mdp-erreur"), "");
    majAskMdp();
    setHidden($("ask"), false);
    $("ask-no").focus();
    invoke("prevenir", { titre: tr("notify.title"), texte: tr("notify.body", q.name) }).catch(() => {});
  }
  setText(
    $("ask-left"),
    q.seconds_left !== null && q.seconds_left !== undefined ? tr("ask.seconds_left", String(q.seconds_left)) : tr("ask.still_frozen"),
  );
}

function askError(text, waiting) {
  const line = $("ask-mdp-erreur");
  setText(line, text);
  setClass(line, waiting ? "ask-note mdp-erreur attente" : "ask-note mdp-erreur");
}

async function answerAsk(mine) {
  if (askPid === null || askOccupe) return;
  const pid = askPid;
  const remember = mine && askRememberCounts();
  if (!(remember && verrouVu && verrouVu.protege)) {
    hideAsk();
    invoke("repondre", { pid, mine, remember }).catch(() => {});
    return;
  }
  const field = $("ask-mdp");
  if (field.value === "") {
    askError(tr("lock.missing"), false);
    field.focus();
    return;
  }
  askOccupe = true;
  $("ask-yes").disabled = $("ask-no").disabled = true;
  askError(tr("lock.checking"), true);
  const outcome = attendreVerrou();
  invoke("repondre", { pid, mine, remember, motDePasse: field.value }).catch(() => {});
  field.value = "";
  const result = await outcome;
  $("ask-yes").disabled = $("ask-no").disabled = false;
  askOccupe = false;
  if (result.derniere === "ok") {
    askError("", false);
    if (askPid === pid) hideAsk();
  } else {
    askError(texteVerrou(result), false);
    field.focus();
  }
}

function wireAsk() {
  $("ask-yes").addEventListener("click", () => answerAsk(true));
  $("ask-no").addEventListener("click", () => answerAsk(false));
  $("ask-remember").addEventListener("change", majAskMdp);
  $("ask-mdp").addEventListener("keydown", (e) => {
    if (e.key === "Enter") answerAsk(true);
  });
  // The question holds a program frozen: it cannot be dismissed without an answer.
  $("ask").addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
    }
  });
}

// ---------------------------------------------------------------- password overlay

function ouvrirMdp(programName, attempt) {
  return new Promise((resolve) => {
    const overlay = $("mdp");
    const field = $("mdp-champ");
    const error = $("mdp-erreur");
    const ok = $("mdp-ok");
    let busy = false;
    const say = (text, waiting) => {
      setText(error, text);
      setClass(error, waiting ? "ask-note mdp-erreur attente" : "ask-note mdp-erreur");
    };
    const close = (accepted) => {
      setHidden(overlay, true);
      field.value = "";
      ok.removeEventListener("click", validate);
      $("mdp-annuler").removeEventListener("click", cancel);
      overlay.removeEventListener("keydown", onKey);
      resolve(accepted);
    };
    const validate = async () => {
      if (busy) return;
      if (field.value === "") {
        say(tr("lock.missing"), false);
        return;
      }
      busy = true;
      ok.disabled = true;
      say(tr("lock.checking"), true);
      const password = field.value;
      const attemptResult = attempt(password);
      field.value = "";
      const errorText = await attemptResult;
      ok.disabled = false;
      busy = false;
      if (errorText) {
        say(errorText, false);
        field.focus();
      } else {
        close(true);
      }
    };
    const cancel = () => {
      if (!busy) close(false);
    };
    const onKey = (e) => {
      if (e.key === "Enter") validate();
      else if (e.key === "Escape") cancel();
    };
    setText($("mdp-programme"), programName);
    field.value = "";
    say("", false);
    ok.addEventListener("click", validate);
    $("mdp-annuler").addEventListener("click", cancel);
    overlay.addEventListener("keydown", onKey);
    setHidden(overlay, false);
    field.focus();
  });
}

// ---------------------------------------------------------------- exceptions lock

function suivreVerrou(f) {
  verrouVu = f.verrou || null;
  const issues = verrouVu ? verrouVu.issues : undefined;
  if (verrouAttente && issues !== verrouAttente.depuis)
    verrouAttente.resolve({
      derniere: verrouVu ? verrouVu.derniere : "delai",
      attente_s: verrouVu ? verrouVu.attente_s : 0,
    });
}

// Armed before the command goes out, so that a fast outcome is not missed.
function attendreVerrou() {
  if (verrouAttente) verrouAttente.resolve({ derniere: "occupe", attente_s: 0 });
  return new Promise((resolve) => {
    const wait = { depuis: verrouVu ? verrouVu.issues : 0 };
    wait.resolve = (outcome) => {
      if (verrouAttente === wait) verrouAttente = null;
      clearTimeout(wait.timer);
      resolve(outcome);
    };
    wait.timer = setTimeout(() => {
      if (verrouAttente === wait) wait.resolve({ derniere: "delai", attente_s: 0 });
    }, LOCK_WAIT_MS);
    verrouAttente = wait;
  });
}

function texteVerrou(outcome) {
  switch (outcome.derniere) {
    case "refuse":
      return tr("lock.wrong") + (outcome.attente_s > 0 ? " " + tr("lock.wait", outcome.attente_s) : "");
    case "attente":
      return tr("lock.wait", outcome.attente_s);
    case "manquant":
      return tr("lock.missing");
    case "longueur":
      return tr("lock.length");
    case "occupe":
      return tr("lock.busy");
    case "panne":
      return tr("lock.failed");
    default:
      return tr("lock.timeout");
  }
}

// The guard counts code points, so a character outside the basic plane counts once.
function longueurMdp(password) {
  const n = [...password].length;
  return n >= 8 && n <= 128;
}

const CLOSED_SHACKLE = "M8 10.5V7.5a4 4 0 0 1 8 0v3";
const OPEN_SHACKLE = "M8 10.5V7.5a4 4 0 0 1 7.6-1.8";

function renderVerrou() {
  const set = !!(verrouVu && verrouVu.protege);
  const panel = $("vr");
  setClass(panel, set ? "panel page-panel verrou protege" : "panel page-panel verrou");
  const shackle = panel.querySelector(".verrou-ico .anse");
  const d = set ? CLOSED_SHACKLE : OPEN_SHACKLE;
  if (shackle.getAttribute("d") !== d) shackle.setAttribute("d", d);
  setText($("vr-etat-texte"), tr(set ? "lock.state_on" : "lock.state_off"));
  for (const id of ["vr-nouveau", "vr-confirme"]) {
    const field = $(id);
    if (set && field.value !== "") field.value = "";
    if (field.disabled !== set) field.disabled = set;
  }
  if (set && !$("vr-poser").disabled) $("vr-poser").disabled = true;
  if (!set && verrouMode !== null) fermerFormulaireVerrou();
  setHidden($("vr-gestion"), !(set && verrouMode === null));
  majAskMdp();
}

function viderChampsVerrou() {
  for (const id of ["vr-nouveau", "vr-confirme", "vr-ancien", "vr-nouveau2", "vr-confirme2"]) $(id).value = "";
}

function ouvrirFormulaireVerrou(mode) {
  verrouMode = mode;
  viderChampsVerrou();
  setHidden($("vr-form"), false);
  setHidden($("vr-form-preuve"), false);
  setHidden($("vr-form-nouveaux"), mode !== "changer");
  setText($("vr-form-note"), "");
  setHidden($("vr-form-note"), true);
  setText($("vr-valider"), tr(mode === "changer" ? "lock.change" : "lock.remove"));
  setHidden($("vr-gestion"), true);
  direVerrou("", true);
  $("vr-ancien").focus();
}

function fermerFormulaireVerrou() {
  verrouMode = null;
  viderChampsVerrou();
  setHidden($("vr-form"), true);
  setHidden($("vr-gestion"), !(verrouVu && verrouVu.protege));
}

function direVerrou(text, ok) {
  setText($("vr-issue"), text);
  setClass($("vr-issue"), "page-note verrou-issue " + (ok ? "ok" : "ko"));
}

// Sends one lock change and tells its outcome; a refused command counts as no answer.
async function reglerVerrou(ancien, nouveau, button) {
  button.disabled = true;
  direVerrou(tr("lock.checking"), true);
  const outcome = attendreVerrou();
  invoke("regler_verrou", { ancien, nouveau }).catch(() => {
    if (verrouAttente) verrouAttente.resolve({ derniere: "delai", attente_s: 0 });
  });
  const result = await outcome;
  button.disabled = false;
  return result;
}

function wireVerrou() {
  $("vr-poser").addEventListener("click", async () => {
    const password = $("vr-nouveau").value;
    if (!longueurMdp(password)) return direVerrou(tr("lock.length"), false);
    if (password !== $("vr-confirme").value) return direVerrou(tr("lock.mismatch"), false);
    $("vr-nouveau").value = $("vr-confirme").value = "";
    const result = await reglerVerrou(null, password, $("vr-poser"));
    renderVerrou();
    direVerrou(result.derniere === "ok" ? tr("lock.ok_set") : texteVerrou(result), result.derniere === "ok");
  });
  $("vr-changer").addEventListener("click", () => ouvrirFormulaireVerrou("changer"));
  $("vr-retirer").addEventListener("click", () => ouvrirFormulaireVerrou("retirer"));
  $("vr-annuler").addEventListener("click", fermerFormulaireVerrou);
  $("vr-valider").addEventListener("click", async () => {
    const mode = verrouMode;
    const ancien = $("vr-ancien").value;
    const nouveau = $("vr-nouveau2").value;
    if (ancien === "") return direVerrou(tr("lock.missing"), false);
    if (mode === "changer") {
      if (!longueurMdp(nouveau)) return direVerrou(tr("lock.length"), false);
      if (nouveau !== $("vr-confirme2").value) return direVerrou(tr("lock.mismatch"), false);
    }
    viderChampsVerrou();
    const result = await reglerVerrou(ancien, mode === "changer" ? nouveau : null, $("vr-valider"));
    if (result.derniere === "ok") {
      fermerFormulaireVerrou();
      direVerrou(tr(mode === "changer" ? "lock.ok_changed" : "lock.ok_removed"), true);
    } else {
      direVerrou(texteVerrou(result), false);
    }
  });
}

// ---------------------------------------------------------------- language

function applyLang() {
  document.documentElement.lang = lang;
  for (const el of document.querySelectorAll("[data-i18n]")) el.textContent = tr(el.dataset.i18n);
  for (const el of document.querySelectorAll("[data-i18n-ph]")) el.placeholder = tr(el.dataset.i18nPh);
  const select = $("lang");
  if (select.value !== lang) select.value = lang;
  if (bridgeKey)
    invoke("nommer_l_icone", { ouvrir: tr("tray.open"), quitter: tr("tray.quit"), arreter: tr("tray.stop") }).catch(
      () => {},
    );
  montrerChoixFermeture();
  if (frame) {
    etatSignature = "";
    render(frame);
  }
}

function wireLang() {
  $("lang").addEventListener("change", (e) => {
    lang = e.target.value;
    store("quorv.lang", lang);
    applyLang();
  });
}

// ---------------------------------------------------------------- start-up

async function boot() {
  wireWindowControls();
  wireTabs();
  wireClose();
  wireVerrou();
  wireCoffre();
  applyLang();
  wireAsk();
  invoke("version")
    .then((v) => {
      $("version").textContent = "v" + v;
      $("maj-version").textContent = "v" + v;
      $("apropos-version").textContent = "Quorvane v" + v;
    })
    .catch(() => {});
  await poll();
  setInterval(poll, POLL_MS);
}

wireLang();
boot();
