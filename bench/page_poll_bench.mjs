// The page's main-thread work per second of wall time while it polls the
// state fifteen times a second, beside the floor: a static page on the same
// origin that polls the same endpoint at the same rate and shows one figure,
// open at the same time so that both see the same load. Both come from
// Chromium's own performance metrics:
// ScriptDuration (script alone) and TaskDuration (every main-thread task:
// script, style, layout, paint), with the page's layouts and style
// recalculations per second to show where the rest goes. Every tab of the
// page is measured in turn, each beside the floor over the same window.
//   node bench/page_poll_bench.mjs [page address] [seconds] [runs]
// PAGE_BENCH_TABS=substrat,parefeu measures only the tabs named.
// With an address (the console's, printed by its run) it measures the page on
// the live guard; without one it serves the page with the tests' fake console,
// whose snapshot (build/host/tests/page/fixtures/calme.json) moves at every
// reading as a live guard's does. Each figure is the median of the runs, and
// the ratio the median of each run's page-to-floor ratio.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "../tests/page/node_modules/playwright-core/index.mjs";
import { startFakeConsole, link } from "../tests/page/fake_console.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const seconds = Number(process.argv[3] || 10);
const runs = Number(process.argv[4] || 1);
let address = process.argv[2];
let fake = null;
let mover = null;

if (!address) {
  fake = await startFakeConsole(path.join(root, "app/ui"));
  const snapshot = JSON.parse(readFileSync(path.join(root, "build/host/tests/page/fixtures/calme.json"), "utf8"));
  fake.state.snapshot = snapshot;
  fake.state.link = link();
  // The guard publishes every fourth tick of 60: the figures move at each reading.
  mover = setInterval(() => {
    snapshot.mesh.tick += 4;
    snapshot.uptime_seconds = Math.floor(snapshot.mesh.tick / 60);
    snapshot.mesh.energy_available = 80 + 20 * Math.sin(snapshot.mesh.tick / 200);
    snapshot.measured_hz = 59.5 + Math.random();
    snapshot.reading.cpu_percent = 10 + 5 * Math.random();
    for (const organ of snapshot.organs) organ.pulses += 1;
    snapshot.hypotheses[0].activation = 0.3 + 0.1 * Math.random();
  }, 1000 / 15);
  address = fake.address;
}

const origin = new URL(address).origin;
const key = new URL(address).hash;

// The floor: the same bridge call at the same rate, its reply parsed, one
// figure written; no style sheet, no animation.
const FLOOR_PATH = "/bench-floor";
const FLOOR_PAGE = `<!doctype html><meta charset="utf-8"><body style="background:#06090d;color:#d5dee8">
<span id="tick">-</span><script>
const key = location.hash.slice(3);
const tick = document.getElementById("tick");
setInterval(async () => {
  const reply = await fetch("/invoke", {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quorv-Key": key },
    body: JSON.stringify({ cmd: "lire_etat", args: {} }),
  });
  const state = (await reply.json()).ok;
  const text = String(state && state.mesh ? state.mesh.tick : "-");
  if (tick.textContent !== text) tick.textContent = text;
}, 1000 / 15);
</script>`;

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });

async function openPage(url) {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await page.route(origin + FLOOR_PATH, (route) => route.fulfill({ contentType: "text/html", body: FLOOR_PAGE }));
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  await page.goto(url);
  await page.waitForTimeout(1500);
  return { page, cdp };
}

// Script and all main-thread work of each page over the same window, in ms
// per second of wall time: the page and the floor share the machine's load.
async function measure(pages) {
  const metrics = async ({ cdp }) => {
    const all = (await cdp.send("Performance.getMetrics")).metrics;
    const value = (name) => all.find((m) => m.name === name).value;
    return {
      script: value("ScriptDuration"),
      task: value("TaskDuration"),
      layouts: value("LayoutCount"),
      recalcs: value("RecalcStyleCount"),
    };
  };
  const before = await Promise.all(pages.map(metrics));
  const t0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const wall = (Date.now() - t0) / 1000;
  const after = await Promise.all(pages.map(metrics));
  const rate = (i, name, scale) => ((after[i][name] - before[i][name]) * scale) / wall;
  return pages.map((_, i) => ({
    script: rate(i, "script", 1000),
    task: rate(i, "task", 1000),
    layouts: rate(i, "layouts", 1),
    recalcs: rate(i, "recalcs", 1),
  }));
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

let tabs = null;
const samples = {};
for (let run = 0; run < runs; run++) {
  const floor = await openPage(origin + FLOOR_PATH + key);
  const app = await openPage(address);
  if (!tabs) {
    tabs = await app.page.$$eval(".tab[data-tab]", (buttons) => buttons.map((b) => b.dataset.tab));
    if (process.env.PAGE_BENCH_TABS) tabs = tabs.filter((t) => process.env.PAGE_BENCH_TABS.split(",").includes(t));
    for (const tab of tabs) samples[tab] = { floor: [], page: [] };
  }
  for (const tab of tabs) {
    await app.page.locator(`.tab[data-tab=${tab}]`).click();
    await app.page.waitForTimeout(500);
    const [floorFigures, pageFigures] = await measure([floor, app]);
    samples[tab].floor.push(floorFigures);
    samples[tab].page.push(pageFigures);
  }
  await app.page.context().close();
  await floor.page.context().close();
}

const where = fake ? "fake console" : address.split("#")[0];
const figures = (list) => {
  const of = (name) => median(list.map((s) => s[name]));
  return { script: of("script"), task: of("task"), layouts: of("layouts"), recalcs: of("recalcs") };
};
console.log(`median of ${runs} run(s) of ${seconds} s`);
for (const tab of tabs) {
  const floor = figures(samples[tab].floor);
  const page = figures(samples[tab].page);
  const ratio = median(samples[tab].page.map((s, i) => s.task / samples[tab].floor[i].task));
  console.log(
    `page_poll_bench ${where} tab=${tab}: scripting ${page.script.toFixed(1)} ms/s, ` +
      `all main-thread tasks ${page.task.toFixed(1)} ms/s, ${page.layouts.toFixed(1)} layouts/s, ` +
      `${page.recalcs.toFixed(1)} style recalcs/s; static poller beside it: scripting ` +
      `${floor.script.toFixed(1)} ms/s, all tasks ${floor.task.toFixed(1)} ms/s; ratio ${ratio.toFixed(2)}`,
  );
}

await browser.close();
if (mover) clearInterval(mover);
if (fake) await fake.close();
