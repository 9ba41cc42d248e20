// End to end: the guard in console mode, its process closed as a service's,
// and the console under Wine as a standard user, the page in headless
// Chromium on the address the console writes for its user. The
// page must show the live guard without a script error or a refusal of its
// security policy; a screenshot of each tab is left under the build
// folder for a person to look at. Then the console is killed under the
// open page, which must stop showing a live guard, and started again with a
// new secret: it refuses the old page, which must not show a live guard either.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../app/ui");
const { t } = new Function(readFileSync(path.join(uiDir, "i18n.js"), "utf8") + "; return { t };")();

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(name + " must be set");
  return value;
};
const wineRun = env("QUORV_WINE_RUN");
const asStandardUser = env("QUORV_AS_STANDARD_USER");
const prefix = env("QUORV_WINEPREFIX");
const screenshots = env("QUORV_PAGE_SCREENSHOTS");
const addressFile = path.join(
  prefix,
  "drive_c/users",
  os.userInfo().username,
  "AppData/Local/com.quorvane.console/adresse",
);

// The console talks only to the quorv-guard.exe of its own folder: both stand
// together, as they are installed.
const programs = path.join(path.dirname(screenshots), "page-e2e-programs");
const guardExe = path.join(programs, "quorv-guard.exe");
const consoleExe = path.join(programs, "Quorvane.exe");
const windowsPath = (unixPath) => "Z:" + unixPath.replaceAll("/", "\\");

// The console's address as its run writes it: the file appears before its
// line, which counts once it is whole.
const whole = /^http:\/\/127\.0\.0\.1:\d+\/#k=[0-9a-f]{64}\n$/;
function address() {
  try {
    const line = readFileSync(addressFile, "utf8");
    return whole.test(line) ? line.trim() : "";
  } catch {
    return "";
  }
}

const children = [];
function start(args, extraEnv = {}) {
  // A group of its own, so that the end of the test ends exactly what it started.
  const child = spawn(args[0], args.slice(1), {
    env: { ...process.env, ...extraEnv },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  child.output = "";
  child.stdout.on("data", (d) => (child.output += d));
  child.stderr.on("data", (d) => (child.output += d));
  children.push(child);
  return child;
}

// Waits for what the programs do, however busy the machine: CTest's time-out
// is the only bound, and a long wait says what it is waiting for.
async function until(what, condition) {
  const started = Date.now();
  let told = 0;
  while (!(await condition())) {
    const waited = Math.floor((Date.now() - started) / 30000);
    if (waited > told) {
      told = waited;
      console.error("still waiting for " + what + " (" + waited * 30 + " s)");
    }
    await new Promise((r) => setTimeout(r, 200));
  }
}

// The console in the tray, as a standard user. Its tray needs a display;
// under Wine the guard runs in the user's session, which the console accepts
// only with the test switch.
function startConsole() {
  const display = process.env.DISPLAY ? [] : ["xvfb-run", "-a"];
  return start([...display, wineRun, asStandardUser, windowsPath(consoleExe), "--en-icone"], {
    QUORV_WINE_GUARD_ANY_ACCOUNT: "1",
  });
}

let guard;
let consoleApp;
let browser;
let page;
const problems = [];

before(async () => {
  mkdirSync(programs, { recursive: true });
  copyFileSync(env("QUORV_GUARD_EXE"), guardExe);
  copyFileSync(env("QUORV_CONSOLE_EXE"), consoleExe);
  rmSync(addressFile, { force: true });
  guard = start([wineRun, guardExe]);
  await until("the guard", () => guard.output.includes("le substrat veille"));
  // As a service the guard's process is closed to a standard user, which the
  // console is.
  execFileSync(wineRun, [asStandardUser, "--harden", "quorv-guard.exe"], { stdio: "ignore" });
  consoleApp = startConsole();
  await until("the console's address", () => address() !== "");

  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, timeout: 0 });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "en-US" });
  // The driver's waits (loading a page, a click) have no bound of their own.
  context.setDefaultTimeout(0);
  page = await context.newPage();
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => {
    if (m.type() === "error" && !m.location().url.endsWith("/favicon.ico")) problems.push(m.text());
  });
  await page.goto(address());
});

after(async () => {
  await browser?.close();
  // Under Wine each Windows program is the Unix process of its group.
  for (const child of children) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    const ended = new Promise((r) => child.once("exit", r));
    try {
      process.kill(-child.pid, "SIGKILL");
      await ended;
    } catch {
      // already gone
    }
  }
  // The copies of the programs and the console's address go with the test, whatever its verdict.
  rmSync(programs, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 });
  rmSync(addressFile, { force: true });
});

test("the status tab shows the live guard, and every tab is photographed", async () => {
  // A live guard on the page: figures and no banner at once (a reading the
  // console is slow to answer shows neither for a while).
  await until(
    "a live snapshot on the page",
    async () => (await page.locator("#loop-hz").textContent()) !== "--" && !(await page.locator("#link-banner").isVisible()),
  );
  assert.notEqual(await page.locator("#et-titre").textContent(), "--");
  assert.match(await page.locator("#version").textContent(), /^v\d+\.\d+\.\d+$/);
  const tick = await page.locator("#tick-count").textContent();
  await until("the tick to move", async () => (await page.locator("#tick-count").textContent()) !== tick);

  // Each tab in English and French at the usual size, and in English at the
  // smallest the page is laid out for.
  mkdirSync(screenshots, { recursive: true });
  const shots = [
    { lang: "en", width: 1280, height: 800 },
    { lang: "fr", width: 1280, height: 800 },
    { lang: "en", width: 800, height: 600 },
  ];
  for (const shot of shots) {
    await page.setViewportSize({ width: shot.width, height: shot.height });
    await page.locator("#lang").selectOption(shot.lang);
    for (const tab of ["etat", "substrat", "parefeu", "extensions", "rapport", "preuve", "parametres", "maj", "apropos"]) {
      await page.locator(`.tab[data-tab=${tab}]`).click();
      // The tabs that read the journal are photographed once it has answered.
      await until(`the ${tab} tab painted`, async () => {
        const reading = await page.locator("#rp-7, #pr-relire").evaluateAll((all) => all.some((b) => b.disabled));
        return !reading && (await page.locator(`#page-${tab}`).isVisible());
      });
      await page.screenshot({ path: path.join(screenshots, `${tab}-${shot.lang}-${shot.width}x${shot.height}.png`) });
    }
  }
  await page.locator("#lang").selectOption("en");
  assert.deepEqual(problems, []);
});

test("a window closed by the browser's own means leaves the console in the tray, ready to open the page again", async () => {
  const served = address();
  // "Hide" remembered: the window goes at once, as after the close question's answer.
  await page.evaluate(() => localStorage.setItem("quorv.close", "reduire"));
  await page.close({ runBeforeUnload: true });
  await until("the window to close", () => page.isClosed());

  page = await browser.contexts()[0].newPage();
  page.on("pageerror", (e) => problems.push(e.message));
  await page.goto(served);
  await until("a snapshot on the reopened page", async () => (await page.locator("#loop-hz").textContent()) !== "--");
  // The console that served the page again is the one of before.
  assert.equal(consoleApp.exitCode, null, consoleApp.output);
  assert.equal(address(), served);
  assert.equal(await page.locator("#bridge-banner").isVisible(), false);
  assert.deepEqual(problems, []);
});

test("the energy fill slides, and the report tab follows a language switch", async () => {
  await page.locator(".tab[data-tab=substrat]").click();
  await until("the energy on the page", async () => (await page.locator("#energy-available").textContent()) !== "--");
  const slide = await page
    .locator("#energy-fill")
    .evaluate((el) => [getComputedStyle(el).transitionProperty, getComputedStyle(el).transitionDuration, el.style.transform]);
  assert.deepEqual(slide.slice(0, 2), ["transform", "0.22s"]);
  assert.match(slide[2], /^scaleX\(/);

  await page.locator(".tab[data-tab=rapport]").click();
  await until("the report", async () => await page.locator("#rp-bloc").isVisible());
  const lead = await page.locator("#rp-lead").textContent();
  const key = lead === t("en", "report.calm") ? "report.calm" : "report.open";
  assert.equal(lead, t("en", key));
  await page.locator("#lang").selectOption("fr");
  assert.equal(await page.locator("#rp-lead").textContent(), t("fr", key));
  await page.locator("#lang").selectOption("en");
});

// The console's own process: under Wine the Unix process whose command line
// starts with the copy of the console that this test started.
function consolePids() {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0] === windowsPath(consoleExe)) pids.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

test("with the console killed, the page soon says it is not answering and shows no live pulse or tick", async () => {
  await page.locator(".tab[data-tab=etat]").click();
  await until("a live tick on the page", async () => (await page.locator("#tick-count").textContent()) !== "--");
  const pids = consolePids();
  assert.equal(pids.length, 1, "the console's process");
  const killed = Date.now();
  process.kill(pids[0], "SIGKILL");
  // The page says so after 3 s without an answer; a busy machine only makes it later.
  const says = async () => (await page.locator("#link-text").textContent()) === t("en", "link.console");
  await until("the page to say the console is not answering", says);
  console.log(`the page said so ${((Date.now() - killed) / 1000).toFixed(1)} s after the kill`);
  assert.equal(await page.locator("#link-banner").isVisible(), true);
  assert.deepEqual(
    [await page.locator("#loop-hz").textContent(), await page.locator("#tick-count").textContent(), await page.locator("#uptime").textContent()],
    ["--", "--", "--"],
  );
  assert.equal(await page.locator("#protection-label").textContent(), t("en", "status.unseen"));
  assert.equal(await page.locator("#et-titre").textContent(), t("en", "status.headline_unseen"));
});

test("the console started again refuses the old page, whose pill no longer shows the live watch", async () => {
  const oldAddress = address();
  assert.deepEqual(consolePids(), [], "the console killed by the test before");
  startConsole();
  // The new run writes its address anew: the file may be missing meanwhile.
  await until("the new run's address", () => address() !== "" && address() !== oldAddress);
  assert.equal(new URL(address()).origin, new URL(oldAddress).origin, "the same port");
  await until("the page to be refused", () => page.locator("#bridge-banner").isVisible());
  // What the pill showed while the console lived is gone for good: it still
  // says so 100 readings on, some 6 s of the page's own polling at 15 a second
  // (twice its 3 s for a silent console) and more on a slow machine.
  let readings = 0;
  const counted = (request) => {
    if (request.method() === "POST" && (request.postData() ?? "").includes('"lire_etat"')) readings += 1;
  };
  page.on("requestfinished", counted);
  page.on("requestfailed", counted);
  await until("100 readings of the refused page", () => readings >= 100);
  page.off("requestfinished", counted);
  page.off("requestfailed", counted);
  assert.equal(await page.locator("#protection-label").textContent(), t("en", "status.unreached"));
  assert.equal(await page.locator("#protection-dot").getAttribute("class"), "dot crit");
  assert.equal(await page.locator("#et-titre").textContent(), t("en", "status.headline_unreached"));
  assert.equal(await page.locator("#link-banner").isVisible(), false);
  assert.deepEqual(
    [await page.locator("#loop-hz").textContent(), await page.locator("#tick-count").textContent(), await page.locator("#uptime").textContent()],
    ["--", "--", "--"],
  );
});
