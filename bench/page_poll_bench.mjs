// The page's scripting time per second of wall time while it polls the state
// fifteen times a second, from Chromium's own performance metrics.
//   node bench/page_poll_bench.mjs [page address] [seconds]
// With an address (the console's, printed by its run) it measures the page on
// the live guard; without one it serves the page with the tests' fake console,
// whose snapshot (build/host/tests/page/fixtures/calme.json) moves at every
// reading as a live guard's does.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "../tests/page/node_modules/playwright-core/index.mjs";
import { startFakeConsole, link } from "../tests/page/fake_console.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const seconds = Number(process.argv[3] || 10);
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

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");
const metric = async (name) => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === name).value;

await page.goto(address);
await page.waitForTimeout(1500);
for (const tab of ["etat", "substrat"]) {
  await page.locator(`.tab[data-tab=${tab}]`).click();
  await page.waitForTimeout(500);
  const script0 = await metric("ScriptDuration");
  const task0 = await metric("TaskDuration");
  const t0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const wall = (Date.now() - t0) / 1000;
  const script = ((await metric("ScriptDuration")) - script0) / wall;
  const task = ((await metric("TaskDuration")) - task0) / wall;
  console.log(
    `page_poll_bench ${fake ? "fake console" : address.split("#")[0]} tab=${tab}: ` +
      `scripting ${(script * 1000).toFixed(1)} ms/s, all main-thread tasks ${(task * 1000).toFixed(1)} ms/s over ${wall.toFixed(1)} s`,
  );
}

await browser.close();
if (mover) clearInterval(mover);
if (fake) await fake.close();
