// End to end: the guard in console mode, its process closed as a service's,
// and the console under Wine as a standard user, the page in headless
// Chromium on the address the console writes for its user. The
// page must show the live guard without a script error or a refusal of its
// security policy; a screenshot of each tab is left under the build
// folder for a person to look at.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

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

async function until(what, condition, seconds) {
  const end = Date.now() + seconds * 1000;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error("waited " + seconds + " s for " + what);
    await new Promise((r) => setTimeout(r, 200));
  }
}

let guard;
let browser;
let page;
const problems = [];

before(async () => {
  mkdirSync(programs, { recursive: true });
  copyFileSync(env("QUORV_GUARD_EXE"), guardExe);
  copyFileSync(env("QUORV_CONSOLE_EXE"), consoleExe);
  rmSync(addressFile, { force: true });
  guard = start([wineRun, guardExe]);
  await until("the guard", () => guard.output.includes("le substrat veille"), 90);
  // As a service the guard's process is closed to a standard user, which the
  // console is.
  execFileSync(wineRun, [asStandardUser, "--harden", "quorv-guard.exe"], { stdio: "ignore" });
  // The console's tray needs a display; under Wine the guard runs in the
  // user's session, which the console accepts only with the test switch.
  const display = process.env.DISPLAY ? [] : ["xvfb-run", "-a"];
  start([...display, wineRun, asStandardUser, windowsPath(consoleExe), "--en-icone"], {
    QUORV_WINE_GUARD_ANY_ACCOUNT: "1",
  });
  await until("the console's address", () => existsSync(addressFile), 60);

  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
  page = await (await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "en-US" })).newPage();
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => {
    if (m.type() === "error" && !m.location().url.endsWith("/favicon.ico")) problems.push(m.text());
  });
  await page.goto(readFileSync(addressFile, "utf8").trim());
});

after(async () => {
  await browser?.close();
  // Under Wine each Windows program is the Unix process of its group.
  for (const child of children) {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
});

test("the status tab shows the live guard, and every tab is photographed", async () => {
  await until("a snapshot on the page", async () => (await page.locator("#loop-hz").textContent()) !== "--", 60).catch(
    async (e) => {
      throw new Error(e.message + "; the banner: " + (await page.locator("#link-text").textContent()));
    },
  );
  assert.equal(await page.locator("#link-banner").isVisible(), false);
  assert.notEqual(await page.locator("#et-titre").textContent(), "--");
  assert.match(await page.locator("#version").textContent(), /^v\d+\.\d+\.\d+$/);
  const tick = await page.locator("#tick-count").textContent();
  await until("the tick to move", async () => (await page.locator("#tick-count").textContent()) !== tick, 10);

  mkdirSync(screenshots, { recursive: true });
  for (const tab of ["etat", "substrat", "parefeu", "extensions", "rapport", "preuve", "parametres", "maj", "apropos"]) {
    await page.locator(`.tab[data-tab=${tab}]`).click();
    await page.waitForTimeout(500);
    await page.screenshot({ path: path.join(screenshots, tab + ".png") });
  }
  assert.deepEqual(problems, []);
});
