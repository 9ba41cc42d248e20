// Quorvane's page: reads the guard's state from the console fifteen times a
// second, paints it, and sends the user's choices as the console's commands.
// The page reads and never decides: what it shows comes from the last
// snapshot, and a setting it sends shows as in force only when a later
// snapshot says so. Text from a snapshot or a reply is always set as text.
"use strict";

// ---------------------------------------------------------------- bridge

// The run's secret travels in the address's fragment, which never reaches the
// server; it is dropped from the visible address at once and kept for this
// tab and this origin alone, so that a reload still reaches the console. A new
// console run opens its window with a new secret, which replaces the kept one.
const KEY_STORE = "quorv.cle";
const bridgeKey = (() => {
  const match = /^#k=([0-9a-f]{64})$/.exec(location.hash);
  if (location.hash) history.replaceState(null, "", location.pathname + location.search);
  try {
    if (match) sessionStorage.setItem(KEY_STORE, match[1]);
    else return sessionStorage.getItem(KEY_STORE);
  } catch {
    // Without storage a reload loses the bridge, and the page says so.
  }
  return match ? match[1] : null;
})();

// A refused call means this window lost its secret (or outlived the console's
// run): the application answers it, but tells it nothing, so the window sees
// no protection. Its banner says so, and the tray's Open gives a fresh window.
let bridgeRefused = false;

function showBridgeRefused(refused) {
  const banner = document.getElementById("bridge-banner");
  if (banner && banner.hidden !== !refused) banner.hidden = !refused;
  if (refused === bridgeRefused) return;
  bridgeRefused = refused;
  renderAbsence();
}

async function bridgePost(path, body) {
  const reply = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quorv-Key": bridgeKey || "" },
    body: JSON.stringify(body),
  });
  unansweredSince = null;
  showBridgeRefused(reply.status === 403);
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
let consoleJointe = false; // the console's event stream is open now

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
      consoleJointe = true;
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
  consoleJointe = false;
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
// touches no node fifteen times a second. A changed text goes into the
// element's own text node: a new node would have its style and layout objects
// built again at every reading.
function setText(el, text) {
  const only = el.firstChild;
  if (only !== null && only === el.lastChild && only.nodeType === Node.TEXT_NODE) {
    if (only.data !== text) only.data = text;
  } else if (el.textContent !== text) el.textContent = text;
}
// A figure that moves with the readings sits in a box of its own whose size
// the style gives (contained), so that a new value lays out that box alone
// instead of the whole page around it. Such a box must not be a flex or grid
// item, which is always laid out with its container: it goes inside the
// element the page names. The box is as wide as its characters (the figures
// are monospaced), set again only when their count changes.
function setFigure(el, text) {
  let box = el.quorvFigure;
  if (!box) {
    box = el.quorvFigure = make("span", "figure");
    el.replaceChildren(box);
  }
  if (box.quorvLength !== text.length) {
    box.quorvLength = text.length;
    box.style.width = text.length + "ch";
  }
  setText(box, text);
}
function setClass(el, className) {
  if (el.className !== className) el.className = className;
}
function setHidden(el, hidden) {
  if (el.hidden !== hidden) el.hidden = hidden;
}
function setDisabled(el, disabled) {
  if (el.disabled !== disabled) el.disabled = disabled;
}
// A bar's fill grows by a horizontal scale, which lays nothing out; a width
// would lay the page out again. The style slides it to each new value with a
// transition of the transform, which the compositor plays between readings.
function setFraction(el, fraction) {
  const scale = "scaleX(" + Math.min(1, Math.max(0, fraction)).toFixed(3) + ")";
  if (el.quorvScale !== scale) {
    el.quorvScale = scale;
    el.style.transform = scale;
  }
}
// The style reads a colour back in its own form: the last one written is kept
// to compare with.
function setColor(el, property, color) {
  const written = el.quorvColors || (el.quorvColors = {});
  if (written[property] !== color) {
    written[property] = color;
    el.style[property] = color;
  }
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
// A counted text in the form that its language's own rule gives to n. Each
// counted key has a ".one" and an ".other" text in every language; any other
// form a rule names (the whole millions of French) reads ".other". The rule
// is that of the catalogue's language: a code without a table reads English.
const pluralRules = new Map();
function pluralForm(n) {
  const ruleLang = LANGS.includes(lang) ? lang : "en";
  let rules = pluralRules.get(ruleLang);
  if (!rules) pluralRules.set(ruleLang, (rules = new Intl.PluralRules(ruleLang)));
  return rules.select(n) === "one" ? "one" : "other";
}
function trCount(key, n) {
  return tr(key + "." + pluralForm(n), fmtInt(n));
}
// Byte counts in the language's decimal separator and unit names.
function fmtBytes(n) {
  if (n < 1024) return tr("bytes.b", String(n));
  if (n < 1048576) return tr("bytes.kb", fmtDec(n / 1024, 1));
  if (n < 1073741824) return tr("bytes.mb", fmtDec(n / 1048576, 1));
  return tr("bytes.gb", fmtDec(n / 1073741824, 2));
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

// Readings unanswered for this long (the console's own limit for a silent
// guard) mean that the console itself is gone or stuck: its last snapshot no
// longer tells anything.
const CONSOLE_SILENCE_MS = 3000;
// When the oldest reading still unanswered was sent; null once the console
// has answered anything since.
let unansweredSince = null;
let consoleSilent = false;

async function poll() {
  const now = performance.now();
  if (unansweredSince === null) unansweredSince = now;
  const silent = now - unansweredSince > CONSOLE_SILENCE_MS;
  if (silent !== consoleSilent) {
    consoleSilent = silent;
    renderAbsence();
  }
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
  demanderImage();
}

// No live guard to show: its link is down or stale, its state cannot be read,
// the console itself is silent, or it refuses this window. Whatever the last
// snapshot said, the protection is not seen running now: the pill, the status
// tab and the top bar say so.
let guardAbsent = false;
let lastLink = null;
// What the guard gave instead of its state (a reply too long for the pipe),
// or null. It tells of a guard that answers: a link down has no such reason.
let stateUnreadable = null;
// The guard's reasons that the catalogue has in the page's language.
const GUARD_REASONS = { "reponse trop longue pour une trame": "link.reason.too_long" };

// A reason given by the guard or the console, in the page's language where
// `keys` names its text; as given otherwise.
function raisonLue(keys, raw) {
  return Object.hasOwn(keys, raw) ? tr(keys[raw]) : raw;
}

function renderLink(link) {
  lastLink = link;
  renderAbsence();
}

function renderAbsence() {
  const link = lastLink;
  const banner = $("link-banner");
  // A window the console refuses or leaves unanswered learns nothing of the guard.
  const unreached = bridgeRefused || consoleSilent;
  stateUnreadable = !unreached && link && link.up && typeof link.unreadable === "string" ? link.unreadable : null;
  const absent = unreached || stateUnreadable !== null || (!!link && !(link.up && !link.stale));
  if (absent !== guardAbsent || absent) {
    // The guard's service may have been installed or removed while its link
    // came or went: the start-up panel reads it again.
    if (absent !== guardAbsent && !unreached) lireDemarrage();
    // Without a snapshot to come, the pill, the status tab and the figures of
    // a live guard are painted here.
    guardAbsent = absent;
    renderPill(frame ? frame.mesh : null);
    renderEtat(frame || {});
    if (absent) clearLiveFigures();
  }
  if (!absent) {
    setHidden(banner, true);
    document.body.classList.remove("link-down");
    return;
  }
  document.body.classList.add("link-down");
  // A refused window's own banner tells what to do; the link's would tell of
  // a guard this window cannot see.
  setHidden(banner, bridgeRefused);
  if (bridgeRefused) return;
  const what = consoleSilent
    ? "link.console"
    : stateUnreadable !== null
      ? "link.unreadable"
      : link.ever
        ? "link.lost"
        : "link.absent";
  setText($("link-text"), tr(what));
  setText($("link-hint"), tr(what + ".hint", stateUnreadable === null ? null : raisonLue(GUARD_REASONS, stateUnreadable)));
  // The installation goes through the console: a silent one cannot run it,
  // and a guard that answers is installed.
  if (!mountBusy) setHidden($("link-mount"), consoleSilent || stateUnreadable !== null || !!link.ever);
}

// The pulse, tick and running time of a guard that is not seen are not shown
// frozen, nor its energy: the bar is emptied and its readout and figures say
// nothing.
function clearLiveFigures() {
  setFigure($("loop-hz"), "--");
  setFigure($("tick-count"), "--");
  setFigure($("uptime"), "--");
  setFraction($("energy-fill"), 0);
  setClass($("energy-fill"), "energy-fill");
  for (const id of ["energy-available", "energy-used", "energy-recovered", "energy-load", "energy-gain"]) setFigure($(id), "--");
  setClass($("energy-load"), "mono");
  setClass($("energy-gain"), "mono");
  setText($("energy-capacity"), "--");
  setText($("regime-badge"), "--");
  setClass($("regime-badge"), "regime");
}

function renderPill(m) {
  let dot = "dot";
  let label = "status.observing";
  if (bridgeRefused) (dot = "dot crit"), (label = "status.unreached");
  else if (consoleSilent) (dot = "dot crit"), (label = "status.unseen");
  else if (stateUnreadable !== null) (dot = "dot crit"), (label = "status.unreadable");
  else if (guardAbsent) (dot = "dot crit"), (label = "status.not_running");
  else if (m && m.regime === "critical") (dot = "dot crit"), (label = "status.degraded");
  else if (m && m.regime === "frugal") dot = "dot warn";
  setClass($("protection-dot"), dot);
  setText($("protection-label"), tr(label));
}

function render(f) {
  const m = f.mesh;
  if (!guardAbsent) {
    setFigure($("loop-hz"), fmtDec(f.measured_hz, 1));
    setFigure($("tick-count"), fmtInt(m.tick));
    setFigure($("uptime"), fmtDuration(f.uptime_seconds));
  }

  renderTemoin(f.temoin_secondes);
  renderCoffre(f);
  suivreVerrou(f);
  renderVerrou();

  renderPill(m);

  if (builtLang !== lang) buildStructure();
  renderOpenTab(f);
  renderAsk(f.questions || []);
  renderExtensions(f);
  renderEtat(f);
  renderConsents(f);
  renderDistressPage(f);
  renderPieges(f);
  renderGuard(f);
}

// A tab's own figures are written only while it is open, so that a hidden tab
// costs nothing at a reading; opening a tab writes it from the last snapshot.
function renderOpenTab(f) {
  if (tab === "substrat") renderSubstrat(f);
  else if (tab === "parefeu") renderFirewallPage(f);
}

function renderEnergy(m) {
  const ratio = m.energy_capacity > 0 ? m.energy_available / m.energy_capacity : 0;
  setFraction($("energy-fill"), ratio);
  setClass($("energy-fill"), ratio < 0.18 ? "energy-fill crit" : ratio < 0.4 ? "energy-fill warn" : "energy-fill");
  setFigure($("energy-available"), fmtDec(m.energy_available, 1));
  setText($("energy-capacity"), fmtDec(m.energy_capacity, 0));
  setFigure($("energy-used"), fmtDec(m.energy_used, 3));
  setFigure($("energy-recovered"), fmtDec(m.energy_recovered, 3));
  if (m.pressure) {
    setFigure($("energy-load"), fmtDec(m.pressure.load, 2));
    setClass($("energy-load"), m.pressure.load > 1 ? "mono warn" : "mono");
    setFigure($("energy-gain"), "×" + fmtDec(m.pressure.gain, 2));
    setClass($("energy-gain"), m.pressure.gain < 0.9 ? "mono warn" : "mono");
  }
  setText($("regime-badge"), tr("energy." + m.regime));
  setClass($("regime-badge"), "regime " + m.regime);
}

function renderSubstrat(f) {
  const m = f.mesh;
  // The energy of a guard that is not seen stays cleared.
  if (!guardAbsent) renderEnergy(m);
  setFigure($("m-total"), fmtInt(m.total_nodes));
  setFigure($("m-links"), fmtInt(m.total_links));
  setFigure($("m-active"), fmtInt(m.active_nodes));
  setFigure($("m-stale"), fmtInt(m.stale_nodes));
  setText($("m-floor"), String(m.reserve_floor));
  setFigure($("m-free"), "(" + m.free_nodes + ")");
  renderRoles(m);
  renderOrgans(f.organs || []);
  renderSystem(f);
  renderRegimes(f);
  renderHypotheses(f);
  renderProcesses((f.reading && f.reading.top_processes) || []);
  renderEvents(f);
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
    setFraction(row.fill, n / total);
    setFigure(row.count, String(n));
  }
}

// An organ's dot beats once each time its pulses grow: it swells and settles
// back. The beat is a transform and an opacity, which the compositor plays
// alone; each dot keeps one animation, started over at its next beat.
const ORGAN_BEAT = [
  { transform: "scale(2.6)", opacity: 1 },
  { transform: "scale(1)", opacity: 0.55 },
];
const reducedMotion = matchMedia("(prefers-reduced-motion: reduce)");

function beatOrgan(row) {
  if (reducedMotion.matches) return;
  if (!row.beat) {
    row.beat = row.pulse.animate(ORGAN_BEAT, { duration: 380, easing: "ease-out" });
    return;
  }
  row.beat.currentTime = 0;
  row.beat.play();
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
      row = els.organs[organ.name] = { pulse, freq, count, beat: null };
    }
    const slowed = typeof organ.metabolism === "number" && organ.metabolism < 0.985;
    setText(row.freq, fmtInt(organ.pulse_hz) + " Hz" + (slowed ? " ×" + fmtDec(organ.metabolism, 2) : ""));
    setClass(row.freq, slowed ? "organ-freq mono warn" : "organ-freq mono");
    setFigure(row.count, "  " + fmtInt(organ.pulses));
    const before = lastPulseCounts[organ.name];
    if (before !== undefined && organ.pulses > before) beatOrgan(row);
    lastPulseCounts[organ.name] = organ.pulses;
  }
}

function gauge(fill, value, percent, warnAbove, critAbove) {
  setFraction(fill, percent / 100);
  setClass(fill, percent > critAbove ? "gauge-fill crit" : percent > warnAbove ? "gauge-fill warn" : "gauge-fill");
  setFigure(value, fmtDec(percent, 0) + "%");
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
  setFigure($("s-proc"), fmtInt(r.process_count || 0));
  setText($("s-known"), fmtInt(f.familiar_programs || 0));
  setText($("s-canaries"), fmtInt(f.canaries || 0));
  setText($("s-decoys"), fmtInt(f.decoys || 0));
  renderRiposte(f);
  setFigure($("s-netin"), fmtRate(r.net_in_bytes || 0, r.net_window_ms));
  setFigure($("s-netout"), fmtRate(r.net_out_bytes || 0, r.net_window_ms));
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
    setText($("detresse-label"), d.count > 0 ? trCount("distress.triggered", d.count) : tr("distress.ready"));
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
  else if (f.traced_dropped > 0) setText(count, trCount("coverage.dropped", f.traced_dropped));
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
    setFraction(row.fill, tally[regime] / total);
    setFigure(row.count, fmtInt(tally[regime]));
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
    setFraction(row.fill, pct);
    setColor(row.fill, "background", h.resonant ? "#f87171" : pct > RESONANCE_THRESHOLD * 0.5 ? "#fbbf24" : "#38bdf8");
    setClass(row.row, h.resonant ? "regime-row hyp resonant" : "regime-row hyp");
    setFigure(row.count, fmtDec(pct * 100, 0) + " %");
    const parts = [];
    if (h.provenances > 0) parts.push(trCount("hyp.sources", h.provenances));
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
    setFigure(row.cpu, fmtDec(p.cpu, 1));
    setFigure(row.mem, fmtDec(p.memory_mb, 0));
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
  if (elevated !== 0) setText(calm, trCount("ext.elevated_explain", elevated));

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

function etatListes(f) {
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
    trCount("status.programs", f.familiar_programs || 0),
    tr("status.traps", trCount("traps.witness_files", f.canaries || 0), trCount("traps.decoys", f.decoys || 0)),
  ];
  if (f.recovery) lines.push(trCount("status.restore", f.recovery.points));
  if (f.guard) lines.push(trCount("status.journal_lines", f.guard.journal_written));
  // Files not watched live are a to-do above, not said twice.
  if (f.tracing === true) lines.push(tr("status.files_watch"));
  const state = todo.some(([, grave]) => grave) ? "bad" : todo.length > 0 ? "watch" : "ok";
  return { state, todo, lines };
}

function renderEtat(f) {
  // Before the first snapshot, with the link up, there is nothing to tell yet.
  if (!guardAbsent && f.mesh === undefined) return;
  // Without a guard to show, the banner above tells what to do, and the last
  // snapshot's lists would describe a protection that is not seen.
  const { state, todo, lines } = guardAbsent
    ? {
        state: bridgeRefused ? "unreached" : consoleSilent ? "unseen" : stateUnreadable !== null ? "unreadable" : "off",
        todo: [],
        lines: [],
      }
    : etatListes(f);
  // The lists change a few times a minute at most (the watch time); rebuilt only then.
  const signature = JSON.stringify([state, todo, lines]);
  if (signature === etatSignature) return;
  etatSignature = signature;

  setHidden($("et-panneau-faire"), guardAbsent);
  setHidden($("et-panneau-lignes"), guardAbsent);
  const items =
    todo.length === 0
      ? [make("li", "etat-rien", tr("status.todo_none"))]
      : todo.map(([text, grave]) => make("li", grave ? "etat-item grave" : "etat-item attente", text));
  $("et-faire").replaceChildren(...items);
  $("et-lignes").replaceChildren(...lines.map((text) => make("li", "etat-ligne", text)));
  setText($("et-titre"), tr("status.headline_" + state));
  setText($("et-explique"), tr("status.explain_" + state));
  setClass($("et-pastille"), "etat-pastille " + (guardAbsent ? "bad" : state));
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
  // These pages read on opening, never in the reading loop.
  if (tab === "preuve") {
    lirePreuve();
    if (!mitre) lireMitre();
  } else if (tab === "rapport") lireRapport();
  else if (tab === "parametres") chargerProgrammes();
  if (frame) renderOpenTab(frame);
  if (tab === "substrat") {
    resizeCanvas(); // a hidden surface cannot be measured
    demanderImage();
  }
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

// The page is laid out for one zoom; the browser's zoom shortcuts, which no
// switch of its command line turns off, are turned away here.
function wireZoom() {
  window.addEventListener("wheel", (e) => e.ctrlKey && e.preventDefault(), { passive: false });
  window.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && ["+", "=", "-", "_", "0"].includes(e.key)) e.preventDefault();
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
  const buttons = ["close-hide", "close-stop", "close-cancel"];
  for (const id of buttons) $(id).disabled = true;
  setText($("close-issue"), tr("close.stopping"));
  try {
    await invoke("arreter_substrat");
  } catch {
    // The stop reached nothing, and a quit would not either: the user chooses again.
    const why = bridgeRefused ? "bridge.refused" : "link.console";
    setText($("close-issue"), tr("close.stop_unsent") + " " + tr(why));
    for (const id of buttons) $(id).disabled = false;
    $("close-hide").focus();
    return;
  }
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
  fermetureVoulue = true;
  invoke("quitter_application").catch(() => {});
}

// The browser's own ways to close its window (its frame, Alt+F4, the taskbar)
// do not pass through the console, which cannot hold them back: the page asks
// the browser to confirm and puts the close question behind its prompt, so
// that staying leaves the user at the question. With "hide" remembered, or the
// console itself closing the window, it goes at once; the console stays in the
// tray and opens it again from there.
let fermetureVoulue = false;

function wireBrowserClose() {
  if (!bridgeKey) return;
  window.addEventListener("keydown", (e) => {
    if (e.key === "F5" || ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "r")) fermetureVoulue = true;
  });
  window.addEventListener("beforeunload", (e) => {
    if (fermetureVoulue || !consoleJointe || choixFermeture() === "reduire") return;
    demanderFermeture();
    e.preventDefault();
    e.returnValue = "";
  });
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

// ---------------------------------------------------------------- modal dialogs

// The overlays in the order they stack: the last one open is on top.
const MODALS = ["close", "ask", "mdp"];

function modalOuvert() {
  for (const id of [...MODALS].reverse()) if (!$(id).hidden) return $(id);
  return null;
}

function focusables(root) {
  return [...root.querySelectorAll("button, input, select, textarea, [tabindex]")].filter(
    (el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0,
  );
}

// An open modal dialog keeps the keyboard: Tab goes round its own controls,
// and a focus that lands behind the backdrop is brought back.
function wireModals() {
  document.addEventListener(
    "keydown",
    (e) => {
      if (e.key !== "Tab") return;
      const modal = modalOuvert();
      if (!modal) return;
      e.preventDefault();
      const items = focusables(modal);
      if (items.length === 0) return;
      const at = items.indexOf(document.activeElement);
      const step = e.shiftKey ? -1 : 1;
      const next = at < 0 ? (e.shiftKey ? items.length - 1 : 0) : (at + step + items.length) % items.length;
      items[next].focus();
    },
    true,
  );
  document.addEventListener("focusin", (e) => {
    const modal = modalOuvert();
    if (!modal || modal.contains(e.target)) return;
    const first = focusables(modal)[0];
    if (first) first.focus();
  });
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
  // Written at every reading, so that a language switch redraws the sentence too.
  setText($("ask-what"), tr(q.reason, q.detail));
  if (q.pid !== askPid) {
    askPid = q.pid;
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
  const outcome = demanderVerrou("repondre", { pid, mine, remember, motDePasse: field.value });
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

// A request the page stopped waiting for (its time ran out, or a later one cut
// its wait short) may still wait in the guard's queue, or in the console's
// while the link is down: its outcome, when it comes, would be taken for the
// next request's. Until the count of outcomes moves or the guard's run changes,
// no new lock request is sent. {issues, uptime}: the guard's when it was left.
let verrouEnRetard = null;

function suivreVerrou(f) {
  verrouVu = f.verrou || null;
  const issues = verrouVu ? verrouVu.issues : undefined;
  // A new run of the guard counts from its own start, with its queue empty.
  if (verrouEnRetard && verrouVu && (issues !== verrouEnRetard.issues || f.uptime_seconds < verrouEnRetard.uptime))
    verrouEnRetard = null;
  if (verrouAttente && issues !== verrouAttente.depuis)
    verrouAttente.resolve({
      derniere: verrouVu ? verrouVu.derniere : "delai",
      attente_s: verrouVu ? verrouVu.attente_s : 0,
    });
}

// Armed before the command goes out, so that a fast outcome is not missed.
// Gives the wait, or null while an earlier request's outcome is still owed.
function attendreVerrou() {
  if (verrouAttente) verrouAttente.abandon({ derniere: "occupe", attente_s: 0 });
  if (verrouEnRetard) return null;
  const wait = { depuis: verrouVu ? verrouVu.issues : 0 };
  wait.promise = new Promise((resolve) => {
    wait.resolve = (outcome) => {
      if (verrouAttente === wait) verrouAttente = null;
      clearTimeout(wait.timer);
      resolve(outcome);
    };
  });
  // Its request was sent: its outcome may still come.
  wait.abandon = (outcome) => {
    verrouEnRetard = { issues: wait.depuis, uptime: frame ? frame.uptime_seconds : 0 };
    wait.resolve(outcome);
  };
  wait.timer = setTimeout(() => {
    if (verrouAttente === wait) wait.abandon({ derniere: "delai", attente_s: 0 });
  }, LOCK_WAIT_MS);
  verrouAttente = wait;
  return wait;
}

// Sends one lock request and gives its outcome. A command the console rejects
// never reached the guard: no answer ("delai"), marked `rejected`, and nothing
// is owed.
async function demanderVerrou(command, args) {
  const wait = attendreVerrou();
  if (!wait) return { derniere: "occupe", attente_s: 0 };
  try {
    await invoke(command, args);
  } catch {
    if (verrouAttente === wait) wait.resolve({ derniere: "delai", attente_s: 0, rejected: true });
  }
  return wait.promise;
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
  const result = await demanderVerrou("regler_verrou", { ancien, nouveau });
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

// ---------------------------------------------------------------- journal, report, update and About pages

let preuve = null;
let mitre = null;
let rapport = null;
let rapportJours = 7;

function fmtOctets(n) {
  if (n < 1024) return tr("bytes.b", String(n));
  if (n < 1048576) return tr("bytes.kb", fmtDec(n / 1024, 0));
  return tr("bytes.mb", fmtDec(n / 1048576, 1));
}
function fmtInstant(text) {
  if (!text) return "--";
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  try {
    return date.toLocaleString(lang);
  } catch {
    return date.toLocaleString();
  }
}
function cellule(value) {
  return make("td", value === 0 ? "mono zero" : "mono", fmtInt(value || 0));
}
function dureeLongue(s) {
  const days = Math.floor(s / 86400);
  const hours = Math.floor((s % 86400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  if (days > 0) return tr("report.dur_days", fmtInt(days)) + " " + tr("report.dur_hours", fmtInt(hours));
  if (hours > 0) return tr("report.dur_hours", fmtInt(hours)) + " " + tr("report.dur_mins", fmtInt(minutes));
  return tr("report.dur_mins", fmtInt(minutes));
}
function poidsLisible(octets) {
  if (!octets) return "--";
  return tr("update.megabytes", fmtDec(octets / 1048576, 1));
}
function traduireOu(key, raw) {
  return key ? trOr(key, raw) : raw;
}
function nomOrgane(name) {
  return trOr("organ." + name, name);
}
function note(el, text, className) {
  setText(el, text);
  setClass(el, className);
}
// The text of an export's reply: the key of a copy with entries names a
// counted text of them; that of an empty, failed or cancelled one a plain text;
// a journal that could not be read says why, as the journal's tabs do.
function texteExport(reply) {
  if (reply.key === "logread.failed") return tr(reply.key, raisonLue(LECTURE_RAISONS, reply.seal));
  return Object.hasOwn(I18N.en, reply.key + ".other") ? trCount(reply.key, reply.entries || 0) : tr(reply.key);
}
// The status line of an export, from the key of its reply and its entry count.
function noteExport(el, reply, okClass, failClass) {
  const className = reply.key === "export.cancelled" ? "page-note" : reply.ok ? okClass : failClass;
  note(el, texteExport(reply), className);
}
function cheminEtEmpreinte(el, reply) {
  el.replaceChildren();
  if (reply.path) el.append(reply.path);
  if (reply.fingerprint) el.append(make("br"), "SHA-256 " + reply.fingerprint);
}
function exportArgs(extra) {
  return { ...extra, titre: tr("export.choose_folder"), langue: lang };
}

// A reading of the journal that failed says why, in the page's language where
// the catalogue has the console's reason; a reading cut without an answer
// rejects with the browser's error, not a text.
const LECTURE_RAISONS = {
  "trop de lectures du journal en attente": "logread.busy",
  "bridge refused": "logread.refused",
  "le dossier du journal est un lien ou une jonction": "logread.folder_link",
  "le dossier du journal n'est pas un dossier": "logread.folder_not_folder",
  "les attributs du dossier du journal ne se lisent pas": "logread.folder_attributes",
  "le dossier ProgramData est introuvable": "logread.no_programdata",
};
function noteEchecLecture(el, error) {
  setHidden(el, error === null);
  if (error === null) return;
  const why = typeof error === "string" ? raisonLue(LECTURE_RAISONS, error) : tr("logread.cut");
  note(el, tr("logread.failed", why), "page-note crit");
}

// One reading of the summary at a time: the journal is read whole, and each
// reading pending holds one of the few connections the browser opens to the
// console, which the state's readings need. Opening the tab meanwhile waits
// for the reading under way.
let preuveEnCours = false;
// Why the last reading failed, or null: the figures of an earlier one are then
// not shown as if they were the journal's now.
let preuveEchec = null;

async function lirePreuve() {
  if (preuveEnCours) return;
  preuveEnCours = true;
  const button = $("pr-relire");
  button.disabled = true;
  try {
    preuve = await invoke("lire_preuve");
    preuveEchec = null;
  } catch (error) {
    preuve = null;
    preuveEchec = error;
  }
  preuveEnCours = false;
  renderPreuve();
  button.disabled = false;
}

function renderPreuve() {
  const p = preuve;
  noteEchecLecture($("pr-echec"), preuveEchec);
  if (!p || !p.disponible) {
    // Only a reply of the console says that there is no journal: before the
    // first one, or after a failed reading, nothing is said of it.
    setHidden($("pr-absent"), !p);
    montrerPreuveLue(false);
    setText($("pr-source"), "");
    return;
  }
  setHidden($("pr-absent"), true);
  setText($("pr-source"), p.repertoire || "");
  const lost = $("pr-illisibles");
  setHidden(lost, !(p.illisibles > 0));
  if (p.illisibles > 0) note(lost, trCount("proof.unreadable", p.illisibles), "page-note crit");
  const fichiers = p.fichiers || [];
  setText($("pr-entrees"), fmtInt(p.entrees));
  setText($("pr-octets"), fmtOctets(p.octets) + " · " + trCount("proof.files", fichiers.length));
  setText($("pr-periode"), p.entrees > 0 ? fmtInstant(p.debut) + "  →  " + fmtInstant(p.fin) : "--");
  setText($("pr-duree"), fmtDuration(p.duree_secondes || 0));
  setText($("pr-sessions"), fmtInt(p.sessions));
  setText($("pr-session"), fmtDuration(p.session_secondes || 0));
  setText(
    $("pr-programmes"),
    p.programmes_observes === null || p.programmes_observes === undefined
      ? tr("proof.baseline_none")
      : fmtInt(p.programmes_observes),
  );

  const body = $("pr-fichiers").tBodies[0] || $("pr-fichiers").createTBody();
  body.replaceChildren(
    ...fichiers.map((file) => {
      const row = make("tr");
      const seal =
        file.sceau === "rompue" ? tr("proof.seal_broken", fmtInt(file.sceau_ligne)) : tr("proof.seal_" + file.sceau);
      row.append(make("td", "mono", file.nom), cellule(file.entrees), make("td", "mono", fmtOctets(file.octets)));
      row.append(make("td", "preuve-sceau " + file.sceau, seal));
      return row;
    }),
  );
  setText($("pr-normal"), fmtInt(p.normal));
  setText($("pr-notice"), fmtInt(p.notice));
  setText($("pr-suspect"), fmtInt(p.suspect));
  const organs = $("pr-organes").tBodies[0] || $("pr-organes").createTBody();
  organs.replaceChildren(
    ...(p.organes || []).map((o) => {
      const row = make("tr");
      row.append(make("td", "", nomOrgane(o.organe)), cellule(o.normal), cellule(o.notice), cellule(o.suspect));
      return row;
    }),
  );
  const g = p.gels || {};
  const holds = {
    "pr-g-poses": g.poses,
    "pr-g-user": g.rendus_par_utilisateur,
    "pr-g-temoin": g.rendus_sans_temoin,
    "pr-g-arret": g.rendus_a_l_arret,
    "pr-g-demarrage": g.rendus_au_demarrage,
    "pr-g-sansrep": g.sans_reponse,
    "pr-g-protege": g.refuses_protege,
    "pr-g-refuse": g.refuses_autre,
    "pr-g-arrets": g.arretes_par_utilisateur,
  };
  const a = p.accords || {};
  const consents = { "pr-a-retenus": a.retenus, "pr-a-avance": a.accordes_avance, "pr-a-refuses": a.refuses, "pr-a-oublies": a.oublies };
  for (const [id, value] of Object.entries({ ...holds, ...consents })) setText($(id), fmtInt(value || 0));
  montrerPreuveLue(true);
}

// The panels that show a reading's figures.
function montrerPreuveLue(shown) {
  for (const panel of document.querySelectorAll(".preuve-lue")) setHidden(panel, !shown);
}

async function fabriquerDossier(heures) {
  const buttons = ["pr-d-24", "pr-d-168", "pr-d-0"].map($);
  // Two dossiers made in the same second would bear the same name.
  for (const b of buttons) b.disabled = true;
  const status = $("pr-d-issue");
  note(status, tr("dossier.working"), "page-note");
  setText($("pr-d-chemin"), "");
  setText($("pr-d-empreinte"), "");
  try {
    const reply = await invoke("exporter_dossier", exportArgs({ heures }));
    // A broken seal does not hide the dossier: it is shown, in warning colour.
    noteExport(status, reply, reply.sealed ? "page-note ok" : "page-note warn", "page-note warn");
    if (reply.path) {
      setText($("pr-d-chemin"), reply.path);
      if (reply.tool === false) note(status, status.textContent + " " + tr("dossier.no_tool"), "page-note warn");
    }
    if (reply.fingerprint) setText($("pr-d-empreinte"), "SHA-256 " + reply.fingerprint);
  } catch (error) {
    note(status, String(error), "page-note crit");
  }
  for (const b of buttons) b.disabled = false;
}

async function lireMitre() {
  try {
    mitre = await invoke("lire_mitre");
  } catch {
    mitre = null; // the next opening tries again
  }
  renderMitre();
}

function renderMitre() {
  if (!mitre) return;
  const sans = mitre.sans_technique || [];
  setText($("mi-corr"), fmtInt(mitre.correspondances));
  setText($("mi-tech"), fmtInt(mitre.techniques));
  setText($("mi-sans"), fmtInt(sans.length));
  $("mi-table").replaceChildren(...(mitre.lignes || []).map((l) => ligneMitre(l, traduireOu(l.cle, l.ce_qu_on_voit))));
  $("mi-sans-liste").replaceChildren(
    ...sans.map((s) => ligneMitre({ technique: "", nom: "", organe: s.organe, portee: "" }, traduireOu(s.cle, s.raison))),
  );
}

function ligneMitre(row, phrase) {
  const item = make("li", "mitre-item");
  const head = make("div", "mitre-head");
  head.append(make("span", "mitre-id mono", row.technique || ""), make("span", "mitre-nom", row.nom || ""));
  if (row.organe) head.append(make("span", "mitre-organe", nomOrgane(row.organe)));
  if (row.portee) head.append(make("span", "mitre-portee " + row.portee.replace(/^mitre\.scope_/, ""), tr(row.portee)));
  item.append(head, make("p", "mitre-voit", phrase));
  return item;
}

async function exporterMitre() {
  const button = $("mi-export");
  button.disabled = true;
  setText($("mi-issue"), "");
  setText($("mi-chemin"), "");
  try {
    const reply = await invoke("exporter_mitre", exportArgs({}));
    noteExport($("mi-issue"), reply, "page-note ok", "page-note crit");
    cheminEtEmpreinte($("mi-chemin"), reply);
  } catch (error) {
    note($("mi-issue"), String(error), "page-note crit");
  }
  button.disabled = false;
}

function wirePreuve() {
  $("pr-relire").addEventListener("click", lirePreuve);
  for (const hours of [24, 168, 0]) $("pr-d-" + hours).addEventListener("click", () => fabriquerDossier(hours));
  $("mi-export").addEventListener("click", exporterMitre);
}

const RAPPORT_FENETRES = [7, 1, 30];

// One reading of the report at a time, as for the summary. The window's
// buttons stay disabled until it answers, so the reading under way is always
// that of the window they name: opening the tab meanwhile waits for it.
let rapportEnCours = false;
// Why the last reading failed, or null, as for the summary.
let rapportEchec = null;
// The window the last reading was asked for: its reply, or its failure, is
// shown under that window only, never under another one chosen since.
let rapportLuJours = null;

async function lireRapport(jours) {
  if (rapportEnCours) return;
  rapportEnCours = true;
  if (jours !== undefined) rapportJours = jours;
  const asked = rapportJours;
  const buttons = RAPPORT_FENETRES.map((d) => $("rp-" + d));
  for (const b of buttons) b.disabled = true;
  renderRapport();
  try {
    rapport = await invoke("lire_rapport", { jours: asked });
    rapportEchec = null;
  } catch (error) {
    rapport = null;
    rapportEchec = error;
  }
  rapportLuJours = asked;
  rapportEnCours = false;
  renderRapport();
  for (const b of buttons) b.disabled = false;
}

function renderRapport() {
  for (const d of RAPPORT_FENETRES) $("rp-" + d).classList.toggle("choisi", d === rapportJours);
  const lu = rapportLuJours === rapportJours;
  const r = lu ? rapport : null;
  const absent = !r || !r.disponible;
  noteEchecLecture($("rp-echec"), lu ? rapportEchec : null);
  // Only a reply of the console says that there is no journal.
  setHidden($("rp-absent"), !(r && !r.disponible));
  setHidden($("rp-bloc"), absent);
  setHidden($("rp-chapitres-bloc"), absent);
  if (absent) return;
  note($("rp-lead"), tr(r.calme ? "report.calm" : "report.open"), "report-lead " + (r.calme ? "ok" : "warn"));
  setText(
    $("rp-periode"),
    tr("report.period", fmtInstant(r.debut), fmtInstant(r.fin)).replace("{2}", () => dureeLongue(r.duree_secondes || 0)),
  );
  const lost = $("rp-illisibles");
  setHidden(lost, !(r.illisibles > 0));
  if (r.illisibles > 0) note(lost, trCount("report.unreadable", r.illisibles), "page-note warn");
  const counts = {
    "rp-constats": r.constats,
    "rp-suspects": r.suspects,
    "rp-notices": r.notices,
    "rp-arrets": r.arrets_non_demandes,
    "rp-gels": r.gels,
    "rp-gels-rendus": r.gels_rendus,
    "rp-gels-sans": r.gels_sans_reponse,
    "rp-sessions": r.sessions,
    "rp-lignes": r.lignes,
  };
  for (const [id, value] of Object.entries(counts)) setText($(id), fmtInt(value || 0));
  setText($("rp-programmes"), r.programmes === null || r.programmes === undefined ? tr("report.programs_unknown") : fmtInt(r.programmes));
  $("rp-chapitres").replaceChildren(...(r.chapitres || []).map(ligneChapitre));
}

function ligneChapitre(c) {
  const item = make("li", "report-item" + (c.silencieux ? " muet absent" : c.muet ? " muet" : ""));
  const head = make("div", "report-head");
  head.append(
    make("span", "report-titre", traduireOu(c.cle, c.titre)),
    make("span", "report-compte mono", tr("report.chapter_tally", trCount("report.chapter_lines", c.lignes), trCount("report.chapter_findings", c.constats))),
  );
  item.append(head, make("div", "report-organes mono dim", (c.organes || []).map(nomOrgane).join(" · ")));
  if (c.silencieux) {
    item.append(make("p", "report-etat absent", tr("report.chapter_silent")));
    return item;
  }
  if (c.muet) {
    item.append(make("p", "report-etat", tr("report.chapter_quiet")));
    return item;
  }
  const faits = c.faits || [];
  const shown = typeof c.montres === "number" ? c.montres : 5;
  const list = make("ul", "report-faits");
  const rest = [];
  faits.forEach((fait, i) => {
    const li = make("li", "report-fait " + (fait.verdict || "normal"));
    li.append(make("span", "", tr(fait.cle).startsWith("[") ? fait.cle : texteValeur(fait.cle, fait.valeur)));
    li.append(" ", make("span", "report-fois mono dim", tr("report.times", fmtInt(fait.nombre))));
    if (i >= shown) {
      li.hidden = true;
      li.classList.add("reste");
      rest.push(li);
    }
    list.append(li);
  });
  item.append(list);
  if (rest.length > 0) {
    const more = make("button", "report-suite", tr("report.show_more", fmtInt(rest.length)));
    more.type = "button";
    let open = false;
    more.addEventListener("click", () => {
      open = !open;
      for (const li of rest) li.hidden = !open;
      more.textContent = open ? tr("report.show_less") : tr("report.show_more", fmtInt(rest.length));
    });
    item.append(more);
  }
  if (c.constats > faits.length) item.append(make("p", "report-etat dim", trCount("report.more", c.constats - faits.length)));
  return item;
}

async function exporterRapport() {
  const button = $("rp-export");
  button.disabled = true;
  note($("rp-issue"), tr("report.working"), "page-note");
  setText($("rp-chemin"), "");
  try {
    const reply = await invoke("exporter_rapport", exportArgs({ jours: rapportJours }));
    noteExport($("rp-issue"), reply, "page-note ok", "page-note crit");
    cheminEtEmpreinte($("rp-chemin"), reply);
  } catch (error) {
    note($("rp-issue"), String(error), "page-note crit");
  }
  button.disabled = false;
}

function wireRapport() {
  for (const d of RAPPORT_FENETRES) $("rp-" + d).addEventListener("click", () => lireRapport(d));
  $("rp-export").addEventListener("click", exporterRapport);
}

const MAJ_LEAD = {
  ajour: ["update.lead_current", "ok"],
  disponible: ["update.lead_available", ""],
  trop_ancienne: ["update.lead_too_old", "warn"],
  anterieure: ["update.lead_older", "warn"],
  refuse: ["update.lead_refused", "crit"],
};

function renderMaj(reply) {
  const proposed = reply.proposee || "";
  setText($("maj-proposee"), "v" + proposed);
  setText($("maj-poids"), poidsLisible(reply.octets));
  setHidden($("maj-ligne-proposee"), !proposed);
  setHidden($("maj-ligne-poids"), !proposed);
  setText($("maj-notes"), reply.notes || "");
  setHidden($("maj-panneau-notes"), !reply.notes);
  setHidden($("maj-installer"), reply.etat !== "disponible" && reply.etat !== "trop_ancienne");
  const [key, className] = MAJ_LEAD[reply.etat] || ["update.lead_offline", "warn"];
  note($("maj-lead"), tr(key, "v" + proposed), "maj-lead" + (className ? " " + className : ""));
  setText($("maj-issue"), "");
}

function wireMaj() {
  const regarder = $("maj-regarder");
  const installer = $("maj-installer");
  regarder.addEventListener("click", async () => {
    regarder.disabled = true;
    note($("maj-issue"), tr("update.checking"), "page-note");
    try {
      renderMaj(await invoke("regarder_maj"));
    } catch (error) {
      note($("maj-issue"), String(error), "page-note crit");
    }
    regarder.disabled = false;
  });
  installer.addEventListener("click", async () => {
    regarder.disabled = installer.disabled = true;
    note($("maj-issue"), tr("update.downloading"), "page-note");
    try {
      const reply = await invoke("installer_maj");
      if (reply.ok) note($("maj-issue"), tr("update.launched"), "page-note ok");
      else {
        let text = tr(reply.motif || "update.err.download");
        if (reply.fichier) text += " " + tr("update.file_at", reply.fichier);
        note($("maj-issue"), text, "page-note warn");
      }
    } catch (error) {
      note($("maj-issue"), String(error), "page-note crit");
    }
    regarder.disabled = installer.disabled = false;
  });
}

function wireApropos() {
  const buttons = [...document.querySelectorAll("[data-doc]")];
  for (const button of buttons)
    button.addEventListener("click", async () => {
      for (const other of buttons) other.classList.toggle("actif", other === button);
      const box = $("apropos-texte");
      // The console resolves the name beside the program: the page sends a name, never a path.
      let text;
      try {
        text = await invoke("lire_document", { nom: button.dataset.doc });
      } catch {
        text = tr("about.absent");
      }
      box.textContent = text;
      setHidden(box, false);
      box.scrollTop = 0;
    });
}

// ---------------------------------------------------------------- substrate drawing

// Positions are computed from the id, never simulated: no forces, no solver.
const GOLDEN = Math.PI * (3 - Math.sqrt(5));
// How far a node's shown activation moves toward its reading at each image.
const EASING = 0.23;
const layout = new Map();
const smooth = new Map();
let dpr = 1;
let imageDemandee = false;

function resizeCanvas() {
  const canvas = $("substrate");
  dpr = window.devicePixelRatio || 1;
  const rect = canvas.getBoundingClientRect();
  canvas.width = Math.max(1, Math.floor(rect.width * dpr));
  canvas.height = Math.max(1, Math.floor(rect.height * dpr));
  canvas.getContext("2d").setTransform(dpr, 0, 0, dpr, 0, 0);
  layout.clear();
}

function normalizedOf(node) {
  let p = layout.get(node.id);
  if (p) return p;
  const band = node.hex_bound
    ? 0.16
    : node.role === "compute" || node.role === "gate"
      ? 0.3
      : node.role === "memory"
        ? 0.4
        : 0.5;
  const angle = node.id * GOLDEN;
  // Exact integers: a 32-bit product would wrap and bunch the ids together.
  const jitter = Number((BigInt(node.id) * 2654435761n) % 1000n) / 1000;
  const radius = band * (0.78 + jitter * 0.3);
  p = { nx: Math.cos(angle) * radius, ny: Math.sin(angle) * radius * 0.82, phase: jitter * 2 * Math.PI };
  layout.set(node.id, p);
  return p;
}

function spreadFactor(count) {
  return 0.45 + Math.min(1, count / 120) * 0.55;
}

function positionOf(node, w, h, spread) {
  const p = normalizedOf(node);
  const shortest = Math.min(w, h);
  return { x: w / 2 + p.nx * shortest * spread, y: h / 2 + p.ny * shortest * spread, phase: p.phase };
}

function hexToRgba(hex, alpha) {
  const v = (i) => parseInt(hex.slice(i, i + 2), 16);
  return "rgba(" + v(1) + ", " + v(3) + ", " + v(5) + ", " + alpha.toFixed(3) + ")";
}

// Known from the open tab, not from the layout: asking the layout would lay
// the page out again at every reading.
function surfaceShown() {
  return !document.hidden && tab === "substrat";
}

// The drawing follows the readings: one image per reading, on the next frame,
// and none while the surface is out of sight (another tab, a hidden window).
function demanderImage() {
  if (imageDemandee || !surfaceShown()) return;
  imageDemandee = true;
  requestAnimationFrame((now) => {
    imageDemandee = false;
    draw(now);
  });
}

function draw(now) {
  if (!surfaceShown()) return;
  const canvas = $("substrate");
  const ctx = canvas.getContext("2d");
  const w = canvas.width / dpr;
  const h = canvas.height / dpr;
  ctx.clearRect(0, 0, w, h);
  if (!frame) return;
  const nodes = frame.nodes || [];
  const time = now / 1000;
  const spread = spreadFactor(nodes.length);
  const byId = new Map();
  for (const node of nodes) {
    const previous = smooth.get(node.id);
    smooth.set(node.id, previous === undefined ? node.activation : previous + (node.activation - previous) * EASING);
    byId.set(node.id, node);
  }
  ctx.lineWidth = 1;
  for (const l of frame.links || []) {
    const a = byId.get(l.from);
    const b = byId.get(l.to);
    if (!a || !b) continue;
    const heat = Math.max(smooth.get(a.id) || 0, smooth.get(b.id) || 0);
    const alpha = (0.05 + l.weight * 0.22 + heat * 0.3).toFixed(3);
    const against = l.kind === "contradiction" || l.kind === "refutation";
    ctx.strokeStyle = against ? "rgba(248, 113, 113, " + alpha + ")" : "rgba(56, 189, 248, " + alpha + ")";
    const pa = positionOf(a, w, h, spread);
    const pb = positionOf(b, w, h, spread);
    ctx.beginPath();
    ctx.moveTo(pa.x, pa.y);
    ctx.lineTo(pb.x, pb.y);
    ctx.stroke();
  }
  for (const node of nodes) {
    const act = smooth.get(node.id);
    const p = positionOf(node, w, h, spread);
    const breath = Math.sin(time * 1.1 + p.phase) * 0.7;
    const x = p.x + breath;
    const y = p.y + breath * 0.6;
    const r = (node.hex_bound ? 4.2 : node.role === "free" ? 1.6 : 2.4) + act * 5.5;
    const color = ROLE_COLOR[node.role] || "#64748b";
    if (act > 0.12) {
      const glow = ctx.createRadialGradient(x, y, 0, x, y, r * 4.5);
      glow.addColorStop(0, hexToRgba(color, 0.3 * act));
      glow.addColorStop(1, hexToRgba(color, 0));
      ctx.fillStyle = glow;
      ctx.beginPath();
      ctx.arc(x, y, r * 4.5, 0, 2 * Math.PI);
      ctx.fill();
    }
    const alpha = node.state === "inhibited" ? 0.2 : node.state === "stale" ? 0.34 : 0.55 + act * 0.45;
    ctx.fillStyle = hexToRgba(color, alpha);
    ctx.beginPath();
    ctx.arc(x, y, r, 0, 2 * Math.PI);
    ctx.fill();
    if (node.protected) {
      ctx.strokeStyle = hexToRgba("#e0fcff", 0.55);
      ctx.beginPath();
      ctx.arc(x, y, r + 2.6, 0, 2 * Math.PI);
      ctx.stroke();
    }
  }
  drawCore(ctx, w, h);
}

// One swell per 60 ticks, that is per second at the substrate's nominal rate.
function drawCore(ctx, w, h) {
  const mesh = frame.mesh || {};
  const beat = ((mesh.tick || 0) % 60) / 60;
  const swell = Math.sin(beat * 2 * Math.PI) * 0.5 + 0.5;
  const r = Math.min(w, h) * 0.075 * (1 + swell * 0.05);
  const cx = w / 2;
  const cy = h / 2;
  ctx.beginPath();
  for (let i = 0; i < 6; i++) {
    const a = ((60 * i - 90) * Math.PI) / 180;
    if (i === 0) ctx.moveTo(cx + Math.cos(a) * r, cy + Math.sin(a) * r);
    else ctx.lineTo(cx + Math.cos(a) * r, cy + Math.sin(a) * r);
  }
  ctx.closePath();
  ctx.strokeStyle = "rgba(34, 211, 238, " + (0.18 + swell * 0.22).toFixed(3) + ")";
  ctx.lineWidth = 1.4;
  ctx.stroke();
  const activity = Math.min(1, (mesh.mean_activation || 0) * 6);
  const glow = ctx.createRadialGradient(cx, cy, 0, cx, cy, r * 0.9);
  glow.addColorStop(0, "rgba(224, 252, 255, " + (0.25 + activity * 0.45).toFixed(3) + ")");
  glow.addColorStop(1, "rgba(34, 211, 238, 0)");
  ctx.fillStyle = glow;
  ctx.beginPath();
  ctx.arc(cx, cy, r * 0.9, 0, 2 * Math.PI);
  ctx.fill();
  ctx.lineWidth = 1;
}

// ---------------------------------------------------------------- event journal

const logFilter = { priority: "", verdict: "", organ: "" };
let eventsSignature = "";
let organesConnus = null;
const SVG = "http://www.w3.org/2000/svg";
const VERDICT_PATHS = {
  suspect: ["M8 1.2 14.8 8 8 14.8 1.2 8Z", "M8 4.6v4.2M8 11.1v.9"],
  notice: ["M8 1.6 15 14H1Z", "M8 6v3.6M8 11.6v.8"],
  normal: ["M8 1.4A6.6 6.6 0 1 1 8 14.6 6.6 6.6 0 0 1 8 1.4Z", "M5.1 8.2 7.1 10.3 10.9 5.9"],
};

const prioriteOf = (ev) => ev.priority || "pour_memoire";
const verdictOf = (ev) => ev.verdict || "normal";

function passeLeFiltre(ev) {
  return (
    (!logFilter.priority || logFilter.priority === prioriteOf(ev)) &&
    (!logFilter.verdict || logFilter.verdict === verdictOf(ev)) &&
    (!logFilter.organ || logFilter.organ === ev.organ)
  );
}

function majCompteFiltre(shown, total) {
  setText($("lf-count"), shown === total ? "" : trCount("log.filter_count", shown));
}

function optionFiltre(value, text) {
  const option = make("option", "", text);
  option.value = value;
  return option;
}

// A list's options change in place, matched by value, and the script never
// sets the choice of a list that is shown: the chosen option stays the same
// element and stays chosen, unless it is gone. A choice the script sets (even
// to the same value) or moves (as a list rebuilt whole moves it) while the list
// is shown makes Chromium watch the list from then on (its form filling, by all
// appearances): at every reply the page receives it asks whether the list is
// still shown, which computes the running animations' style again in a task of
// its own, fifteen times a second on top of the reading's own. A choice the
// user makes does the same until the list is hidden.
function setOptions(select, entries) {
  const wanted = new Set(entries.map(([value]) => value));
  for (const option of [...select.options]) if (!wanted.has(option.value)) option.remove();
  const kept = new Map([...select.options].map((option) => [option.value, option]));
  entries.forEach(([value, text], i) => {
    const option = kept.get(value) || optionFiltre(value, text);
    setText(option, text);
    if (select.options[i] !== option) select.insertBefore(option, select.options[i] || null);
  });
}

// The fixed filters' options are in the page's markup; the organs come from the
// events. A chosen organ no longer among them is gone with its option, and the
// list falls back to all.
function remplirFiltreOrganes(events) {
  const names = [...new Set(events.map((ev) => ev.organ).filter(Boolean))].sort();
  if (names.join(",") === organesConnus) return;
  organesConnus = names.join(",");
  setOptions($("lf-organ"), [["", tr("priority.all")], ...names.map((n) => [n, nomOrgane(n)])]);
  if (!names.includes(logFilter.organ)) logFilter.organ = "";
}

function provenances(ev) {
  const organs = new Set();
  for (const step of ev.trace || []) if (step.evidence === "observed" && step.organ) organs.add(step.organ);
  return organs.size;
}

function verdictIcon(verdict) {
  const [shape, glyph] = VERDICT_PATHS[verdict] || VERDICT_PATHS.normal;
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("class", "event-icon " + verdict);
  svg.setAttribute("role", "img");
  svg.setAttribute("aria-label", tr("verdict." + verdict));
  const title = document.createElementNS(SVG, "title");
  title.textContent = tr("verdict." + verdict);
  svg.append(title);
  for (const [className, d] of [["vi-shape", shape], ["vi-glyph", glyph]]) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("class", className);
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}

// A plain number that an event or a step carries as its value, in the page's
// language: a decimal keeps its decimals, a long count is grouped.
function valeurLue(value) {
  const decimal = /^\d+\.(\d+)$/.exec(value);
  if (decimal) return fmtDec(Number(value), decimal[1].length);
  return /^\d{4,}$/.test(value) ? fmtInt(Number(value)) : value;
}

// The text that an event, a step or a report finding carries with its value:
// a whole count takes the counted form of its key where the catalogue has one.
function texteValeur(key, raw) {
  const value = raw ?? "";
  if (/^\d+$/.test(value) && Object.hasOwn(I18N.en, key + ".other")) return trCount(key, Number(value));
  return tr(key, valeurLue(value));
}

function texteEtape(step) {
  if (step.i18n_key === "trace.trusted_reference")
    return tr(step.i18n_key, trOr("trust.family." + step.i18n_value, valeurLue(step.i18n_value ?? "")));
  return texteValeur(step.i18n_key, step.i18n_value);
}

function buildTrace(ev) {
  const panel = make("div", "trace");
  let previous = null;
  for (const step of ev.trace || []) {
    if (previous !== null && step.tick > previous) {
      const gap = step.tick - previous;
      panel.append(make("div", "trace-gap", trCount("trace.gap", gap) + " (" + fmtDec(gap / 60, 1) + " s)"));
    }
    previous = step.tick;
    const row = make("div", "trace-step " + step.evidence);
    row.append(
      make("span", "trace-tick mono", "#" + step.tick),
      make("span", "trace-evidence", tr("evidence." + step.evidence)),
      make("span", "trace-text", texteEtape(step)),
      make("span", "trace-organ dim", tr("organ." + step.organ, "")),
    );
    panel.append(row);
  }
  panel.hidden = true;
  return panel;
}

function renderEvents(f) {
  const events = f.events || [];
  const head = events.length > 0 ? events.length + ":" + events[0].tick + ":" + events[0].i18n_value : "vide";
  const signature = head + "|" + [logFilter.priority, logFilter.verdict, logFilter.organ].join("|");
  // Rebuilding restarts the lines' entry animation: only a change rebuilds.
  if (signature === eventsSignature) return;
  remplirFiltreOrganes(events);
  // A chosen organ no longer among the events falls back to all.
  eventsSignature = head + "|" + [logFilter.priority, logFilter.verdict, logFilter.organ].join("|");
  const list = $("events");
  list.replaceChildren();
  const shown = events.filter(passeLeFiltre);
  majCompteFiltre(shown.length, events.length);
  if (events.length === 0) return list.append(make("li", "events-empty", tr("events.empty")));
  if (shown.length === 0) return list.append(make("li", "events-empty", tr("log.filter_none")));
  for (const ev of shown) {
    const verdict = verdictOf(ev);
    const priority = prioriteOf(ev);
    const item = make("li", "event " + verdict);
    const top = make("div", "event-head");
    top.append(verdictIcon(verdict), make("span", "event-tick mono", "#" + ev.tick));
    top.append(make("span", "event-text", texteValeur(ev.i18n_key, ev.i18n_value)));
    const count = provenances(ev);
    if (count > 0) {
      const mark = make(
        "span",
        "event-prov " + (count === 1 ? "seule" : "multiple"),
        count === 1 ? tr("prov.one") : tr("prov.many", fmtInt(count)),
      );
      mark.title = tr("prov.why");
      top.append(mark);
    }
    if (priority !== "pour_memoire") {
      top.append(make("span", "event-prio prio-" + priority, tr(priority === "immediate" ? "priority.immediate" : "priority.review")));
      item.classList.add("prio-" + priority);
    }
    item.append(top);
    if ((ev.trace || []).length > 1) {
      item.classList.add("has-trace");
      const toggle = make("button", "trace-toggle", tr("trace.replay"));
      toggle.type = "button";
      const panel = buildTrace(ev);
      toggle.addEventListener("click", () => {
        panel.hidden = !panel.hidden;
        toggle.classList.toggle("open", !panel.hidden);
      });
      item.append(toggle, panel);
    }
    list.append(item);
  }
}

function wireLogFilters() {
  for (const [id, field] of [["lf-priority", "priority"], ["lf-verdict", "verdict"], ["lf-organ", "organ"]])
    $(id).addEventListener("change", (e) => {
      logFilter[field] = e.target.value;
      eventsSignature = "";
      if (frame) renderEvents(frame);
    });
}

// ---------------------------------------------------------------- settings panels

// The system's hotkey modifier bits.
const DT_MOD = { alt: 1, ctrl: 2, shift: 4, win: 8 };
const DT_DEFAULT = { modifiers: 7, vk: 0x41 };
const DEMARRAGE_PROTECTION = {
  "avec-windows": "startup.with_windows",
  "a-la-demande": "startup.on_demand",
  interdit: "startup.forbidden",
  absent: "startup.absent",
};
// Never offered for an exception: the guard refuses them anyway.
const JAMAIS_ACCORDE = new Set([
  "powershell.exe", "pwsh.exe", "cmd.exe", "wscript.exe", "cscript.exe", "mshta.exe", "rundll32.exe",
  "regsvr32.exe", "certutil.exe", "bitsadmin.exe", "msbuild.exe", "installutil.exe", "curl.exe", "wmic.exe",
  "wbadmin.exe", "vssadmin.exe", "bcdedit.exe", "python.exe", "pythonw.exe", "node.exe", "java.exe",
  "javaw.exe", "ruby.exe", "perl.exe", "php.exe",
]);
const FW_RULES = [
  'netsh advfirewall firewall add rule name="Quorvane - isolement (sortant)" dir=out action=block enable=yes profile=any',
  'netsh advfirewall firewall add rule name="Quorvane - isolement (entrant)" dir=in action=block enable=yes profile=any',
];
const DT_KEYS = { Pause: 0x13, Escape: 0x1b, Space: 0x20, PageUp: 0x21, PageDown: 0x22, End: 0x23, Home: 0x24, Insert: 0x2d, Delete: 0x2e };
const DT_KEY_NAMES = { 0x13: "Pause", 0x1b: "Esc", 0x20: "Space", 0x21: "PgUp", 0x22: "PgDn", 0x23: "End", 0x24: "Home", 0x2d: "Ins", 0x2e: "Del" };
const DT_MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "AltGraph"]);

let dtPending = null;
let dtListening = false;
let etatProtection = "inconnu";
let etatConsole = false;
let consentsSignature = "";
let piegesSignature = "";

function noteCrit(el, error) {
  note(el, String(error), "page-note crit");
}

async function chargerProgrammes() {
  const select = $("cs-programme");
  const previous = select.selectedOptions[0]?.textContent;
  let programs;
  try {
    programs = await invoke("lister_programmes");
  } catch {
    programs = [];
  }
  const offered = (programs || []).filter((p) => !JAMAIS_ACCORDE.has(String(p.nom).toLowerCase()));
  select.replaceChildren(
    ...offered.map((p) => {
      const option = optionFiltre(String(p.pid), p.nom);
      option.selected = p.nom === previous;
      return option;
    }),
  );
  $("cs-ajouter").disabled = offered.length === 0;
}

function wireException() {
  $("cs-actualiser").addEventListener("click", chargerProgrammes);
  $("cs-ajouter").addEventListener("click", async () => {
    const option = $("cs-programme").selectedOptions[0];
    const pid = Number(option?.value);
    if (!option || !Number.isFinite(pid)) return;
    const name = option.textContent;
    if (verrouVu && verrouVu.protege) {
      const accepted = await ouvrirMdp(name, async (motDePasse) => {
        const result = await demanderVerrou("excepter_programme", { pid, motDePasse });
        if (result.rejected) return tr("consent.add_failed");
        return result.derniere === "ok" ? null : texteVerrou(result);
      });
      if (accepted) setText($("cs-issue"), tr("consent.add_sent", name));
      return;
    }
    try {
      await invoke("excepter_programme", { pid });
      setText($("cs-issue"), tr("consent.add_sent", name));
    } catch {
      setText($("cs-issue"), tr("consent.add_failed"));
    }
  });
}

function renderConsents(f) {
  const consents = f.consents || [];
  const signature = consents.map((c) => c.key).join("|") + "#" + lang;
  if (signature === consentsSignature) return;
  consentsSignature = signature;
  setHidden($("consents-empty"), consents.length > 0);
  $("consents").replaceChildren(
    ...consents.map((c) => {
      const item = make("li", "consent");
      const kind = make("span", "consent-kind " + c.kind, tr("consent.kind." + c.kind));
      kind.title = tr("consent.kind." + c.kind + ".help");
      const forget = make("button", "consent-forget", tr("consent.forget"));
      forget.type = "button";
      forget.addEventListener("click", () => forgetConsent(c.key));
      item.append(kind, make("span", "consent-name", c.label), make("span", "consent-detail", c.detail + "  ·  " + tr(c.scope)), forget);
      return item;
    }),
  );
}

async function forgetConsent(key) {
  try {
    await invoke("oublier_accord", { key });
    consentsSignature = ""; // rebuilt at the next snapshot
  } catch {
    // The next snapshot shows what is in force.
  }
}

function renderFirewallPage(f) {
  const iso = f.isolation;
  if (!iso) return;
  const mode = !iso.armed ? "off" : iso.simulating ? "sim" : "on";
  const checked = document.querySelector("input[name=fw-mode]:checked");
  // Written only on a difference: writing it every reading would make it impossible to operate.
  if (!checked || checked.value !== mode) {
    const radio = document.querySelector("input[name=fw-mode][value=" + mode + "]");
    if (radio) radio.checked = true;
  }
  setText($("fw-link"), tr(iso.state === "isolated" ? "fw.cut" : iso.state === "failed" ? "riposte.failed" : "fw.open"));
  setText($("fw-deadman"), iso.seconds_left === null || iso.seconds_left === undefined ? "--" : iso.seconds_left + " s");
  setDisabled($("fw-restore"), iso.state !== "isolated");
  if (f.recovery) {
    setText($("fw-points"), fmtInt(f.recovery.points));
    setText($("fw-posture"), tr(f.recovery.posture));
  }
}

function wireFirewall() {
  for (const radio of document.querySelectorAll("input[name=fw-mode]"))
    radio.addEventListener("change", () => {
      if (!radio.checked) return;
      invoke("regler_riposte", { armed: radio.value !== "off", enforce: radio.value === "on" }).catch(() => {});
    });
  $("fw-restore").addEventListener("click", () => invoke("retablir_reseau").catch(() => {}));
  $("fw-rules").textContent = FW_RULES.join("\n");
}

function renderDistressPage(f) {
  const d = f.distress;
  if (!d) return;
  setText($("dt-current"), d.combo || "--");
  setText($("dt-state"), d.available ? tr("distress.ready") : tr("distress.unavailable") + (d.error ? " · " + d.error : ""));
}

// From the physical key, so that the keyboard layout does not matter.
function dtVkFromCode(code) {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].charCodeAt(0);
  m = /^Digit([0-9])$/.exec(code);
  if (m) return 0x30 + Number(m[1]);
  m = /^F([1-9]|1[0-2])$/.exec(code);
  if (m) return 0x6f + Number(m[1]);
  return DT_KEYS[code] ?? null;
}

function dtKeyName(vk) {
  if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5a)) return String.fromCharCode(vk);
  if (vk >= 0x70 && vk <= 0x7b) return "F" + (vk - 0x6f);
  return DT_KEY_NAMES[vk] ?? "?";
}

function dtLabel(combo) {
  const parts = [];
  if (combo.modifiers & DT_MOD.ctrl) parts.push("Ctrl");
  if (combo.modifiers & DT_MOD.alt) parts.push("Alt");
  if (combo.modifiers & DT_MOD.shift) parts.push("Shift");
  if (combo.modifiers & DT_MOD.win) parts.push("Win");
  parts.push(dtKeyName(combo.vk));
  return parts.join(" + ");
}

function dtStopListening() {
  const button = $("dt-capture");
  dtListening = false;
  button.classList.remove("listening");
  if (!dtPending) {
    button.classList.remove("invalid");
    button.textContent = tr("distress.press");
  }
}

function wireDistress() {
  const button = $("dt-capture");
  const apply = $("dt-apply");
  button.addEventListener("click", () => {
    dtPending = null;
    apply.disabled = true;
    dtListening = true;
    button.classList.add("listening");
    button.classList.remove("invalid");
    button.textContent = tr("distress.listening");
    setText($("dt-hint"), tr("distress.rules"));
  });
  button.addEventListener("blur", dtStopListening);
  button.addEventListener("keydown", (e) => {
    if (!dtListening) return;
    e.preventDefault();
    e.stopPropagation();
    if (DT_MODIFIER_KEYS.has(e.key)) return; // waits for the main key
    const modifiers =
      (e.ctrlKey ? DT_MOD.ctrl : 0) | (e.altKey ? DT_MOD.alt : 0) | (e.shiftKey ? DT_MOD.shift : 0) | (e.metaKey ? DT_MOD.win : 0);
    const count = [e.ctrlKey, e.altKey, e.shiftKey, e.metaKey].filter(Boolean).length;
    const vk = dtVkFromCode(e.code);
    const error = count < 2 ? "distress.err_modifiers" : vk === null ? "distress.err_key" : null;
    if (error) {
      dtPending = null;
      apply.disabled = true;
      button.classList.add("invalid");
      button.textContent = tr(error);
      return;
    }
    dtPending = { modifiers, vk };
    button.classList.remove("invalid");
    button.textContent = dtLabel(dtPending);
    apply.disabled = false;
    dtListening = false;
    button.classList.remove("listening");
  });
  // Nothing is sent before this button: an emergency gesture is not changed by accident.
  apply.addEventListener("click", () => {
    if (!dtPending) return;
    const combo = dtPending;
    dtPending = null;
    apply.disabled = true;
    button.textContent = tr("distress.press");
    invoke("regler_detresse", combo).catch(() => {});
  });
  $("dt-reset").addEventListener("click", () => {
    dtPending = null;
    apply.disabled = true;
    button.classList.remove("invalid");
    button.textContent = tr("distress.press");
    invoke("regler_detresse", DT_DEFAULT).catch(() => {});
  });
}

// A button that runs one command at a time, with its status line.
function wireAsked(buttonId, issueId, workingKey, askedKey, send) {
  const button = $(buttonId);
  button.addEventListener("click", async () => {
    button.disabled = true;
    note($(issueId), workingKey ? tr(workingKey) : "", "page-note");
    try {
      await send();
      note($(issueId), tr(askedKey), "page-note");
    } catch (error) {
      noteCrit($(issueId), error);
    }
    button.disabled = false;
  });
}

function wireTemoin() {
  // The guard queues the request: success says it was asked, the snapshots show when it holds.
  for (const days of [7, 30, 0])
    wireAsked("tm-" + days, "tm-issue", "witness.working", "witness.asked", () => invoke("regler_temoin", { jours: days }));
}

function renderPieges(f) {
  const active = f.pieges_actifs !== false;
  setText(
    $("tp-etat"),
    active ? tr("traps.on", trCount("traps.witness_files", f.canaries || 0), trCount("traps.decoys", f.decoys || 0)) : tr("traps.off"),
  );
  setHidden($("tp-retirer"), !active);
  setHidden($("tp-remettre"), active);
  const traps = f.pieges || [];
  const signature = lang + "#" + active + "#" + traps.map(([p]) => p).join("|");
  if (signature === piegesSignature) return;
  piegesSignature = signature;
  $("tp-liste").replaceChildren(
    ...traps.map(([trapPath, key]) => {
      const item = make("li");
      item.append(make("span", "mono", trapPath), make("span", "sorte", tr(key)));
      return item;
    }),
  );
}

function wirePieges() {
  wireAsked("tp-retirer", "tp-issue", null, "traps.asked", () => invoke("regler_pieges", { actifs: false }));
  wireAsked("tp-remettre", "tp-issue", null, "traps.asked", () => invoke("regler_pieges", { actifs: true }));
}

function renderDemarrage() {
  setText($("st-protection"), tr(DEMARRAGE_PROTECTION[etatProtection] || "startup.unknown"));
  setText($("st-console"), tr(etatConsole ? "startup.console_yes" : "startup.console_no"));
  setText($("st-console-bouton"), tr(etatConsole ? "startup.console_off" : "startup.console_on"));
  const button = $("st-protection-bouton");
  setText(button, tr(etatProtection === "avec-windows" ? "startup.pause" : "startup.resume"));
  // No service: the install button of the link banner answers that case.
  button.disabled = etatProtection === "absent";
}

async function lireDemarrage() {
  const [mode, console_] = await Promise.allSettled([
    invoke("lire_demarrage_protection"),
    invoke("lire_demarrage_console"),
  ]);
  if (mode.status === "fulfilled") etatProtection = mode.value;
  if (console_.status === "fulfilled") etatConsole = !!console_.value;
  renderDemarrage();
}

function wireDemarrage() {
  const consoleButton = $("st-console-bouton");
  consoleButton.addEventListener("click", async () => {
    consoleButton.disabled = true;
    setText($("st-issue"), "");
    try {
      // The value read back after the write: a refused write shows.
      etatConsole = !!(await invoke("regler_demarrage_console", { actif: !etatConsole }));
    } catch (error) {
      noteCrit($("st-issue"), error);
    }
    consoleButton.disabled = false;
    renderDemarrage();
  });
  const protectionButton = $("st-protection-bouton");
  protectionButton.addEventListener("click", async () => {
    protectionButton.disabled = true;
    note($("st-issue"), tr("startup.working"), "page-note");
    try {
      const reply = await invoke("regler_protection", { avecWindows: etatProtection !== "avec-windows" });
      note($("st-issue"), tr(reply.key) + (!reply.ok && reply.detail ? " (" + reply.detail + ")" : ""), "page-note");
    } catch (error) {
      noteCrit($("st-issue"), error);
    }
    await lireDemarrage();
  });
}

function ajouterDetail(detail, text) {
  return detail ? detail + " · " + text : text;
}

function renderGuard(f) {
  const g = f.guard;
  if (!g) return;
  setText($("gd-mode"), tr(g.service ? "guard.mode.service" : "guard.mode.manual"));
  note($("gd-hardening"), tr("event.hardening", g.hardening_count), g.hardening_count >= 5 ? "ok" : "warn");
  let detail = "";
  if (g.last_stop === "interrupted") {
    note($("gd-laststop"), tr("guard.laststop.interrupted"), "crit");
    detail = tr("event.guard_killed", g.last_stop_uptime || 0);
  } else if (g.last_stop === "clean") note($("gd-laststop"), tr("guard.laststop.clean"), "ok");
  else note($("gd-laststop"), tr("guard.laststop.unknown"), "");
  if (g.hardening_refused && g.hardening_refused.length > 0) detail = ajouterDetail(detail, g.hardening_refused.join(" ; "));
  if (g.unknown_caller) detail = ajouterDetail(detail, tr("event.channel_unknown_caller"));
  setText($("gd-detail"), detail);
  if (!g.journal) note($("gd-journal"), tr("guard.journal.off"), "warn");
  else if (g.journal_lost > 0) note($("gd-journal"), trCount("guard.journal.lossy", g.journal_lost), "crit");
  else note($("gd-journal"), trCount("guard.journal.on", g.journal_written), "ok");
  if (!exportEnCours) setDisabled($("gd-export"), !g.journal);
}

let exportEnCours = false;
function wireExport() {
  const button = $("gd-export");
  const status = $("gd-export-issue");
  button.addEventListener("click", async () => {
    exportEnCours = true;
    button.disabled = true;
    note(status, tr("journal.export.working"), "page-note");
    try {
      const reply = await invoke("exporter_journal", exportArgs({}));
      if (!reply.ok) note(status, texteExport(reply), reply.key === "export.cancelled" ? "page-note" : "page-note crit");
      else {
        let text = texteExport(reply) + " · " + reply.path;
        if (!reply.sealed) text += " · " + reply.seal;
        // A broken seal does not make the copy useless: it is shown in warning colour.
        note(status, text, reply.sealed ? "page-note ok" : "page-note warn");
      }
    } catch {
      note(status, tr("journal.export.failed"), "page-note crit");
    }
    exportEnCours = false;
    button.disabled = false;
  });
}

function wireMount() {
  const button = $("link-mount");
  button.addEventListener("click", async () => {
    mountBusy = true;
    button.disabled = true;
    button.textContent = tr("guard.mount.working");
    try {
      const reply = await invoke("monter_substrat");
      if (!reply.ok) setText($("link-hint"), tr(reply.key) + (reply.detail ? " · " + reply.detail : ""));
    } catch {
      setText($("link-hint"), tr("guard.mount.refused"));
    }
    // Installed or not, the service's start mode is read back as it now is.
    lireDemarrage();
    mountBusy = false;
    button.disabled = false;
    button.textContent = tr("guard.mount");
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
  renderPreuve();
  renderMitre();
  renderRapport();
  renderDemarrage();
  // The organs' names and the journal's lines are written again in the new language.
  organesConnus = null;
  eventsSignature = "";
  consentsSignature = "";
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
  wireModals();
  wireZoom();
  wireWindowControls();
  wireTabs();
  wireClose();
  wireBrowserClose();
  wireVerrou();
  wireCoffre();
  applyLang();
  wireAsk();
  wirePreuve();
  wireRapport();
  wireMaj();
  wireApropos();
  wireLogFilters();
  wireException();
  wireFirewall();
  wireDistress();
  wireTemoin();
  wirePieges();
  wireDemarrage();
  wireExport();
  wireMount();
  lireDemarrage();
  resizeCanvas();
  window.addEventListener("resize", () => {
    resizeCanvas();
    demanderImage();
  });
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
