// What the page tests share: one headless Chromium page for every test of a
// file (opening a new one costs seconds), the fake console it talks to, the
// snapshots written by the guard's own snapshot writer (quorv_page_fixtures),
// the page's own catalogue, and waits on what the page does.
import { before, after, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startFakeConsole, link } from "./fake_console.mjs";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const uiDir = path.join(root, "app/ui");
const fixtures = process.env.QUORV_PAGE_FIXTURES;
if (!fixtures) throw new Error("QUORV_PAGE_FIXTURES must name the folder that quorv_page_fixtures wrote");
export const snapshot = (name) => JSON.parse(readFileSync(path.join(fixtures, name + ".json"), "utf8"));
export const { t } = new Function(readFileSync(path.join(uiDir, "i18n.js"), "utf8") + "; return { t };")();
export { link };

export let fake;
export let page;
// Script errors and security-policy refusals seen by the browser: a test ends with none.
export const problems = [];
// Every path the page asked its origin for since the test began.
export const requested = [];
// The page's requests that the browser has neither answered nor given up yet.
const unsettled = new Set();

// A document being left has its readings cut by the browser, and with some
// versions of the driver its console still reports the failed reading: only
// the document shown speaks for the page.
function quietWhenLeft() {
  addEventListener("pagehide", () => {
    console.error = () => {};
  });
}

// Counts, in the document, the readings of the state the page sent and those
// it is done with: the reply read, or the call refused or cut. The page paints
// a reading in the same turn as it gets its reply, so once a reading is
// counted as done, what it drew is on the page.
function countReadings() {
  const readings = { sent: 0, done: 0 };
  Object.defineProperty(window, "quorvReadings", { value: readings });
  const fetchOfPage = window.fetch;
  window.fetch = (resource, options) => {
    const reply = fetchOfPage(resource, options);
    let command;
    try {
      command = JSON.parse(options.body).cmd;
    } catch {
      return reply;
    }
    if (command !== "lire_etat") return reply;
    readings.sent += 1;
    const done = () => (readings.done += 1);
    return reply.then(
      (response) => {
        if (response.status !== 200) {
          done();
          return response;
        }
        const json = response.json.bind(response);
        response.json = () => json().finally(done);
        return response;
      },
      (error) => {
        done();
        throw error;
      },
    );
  };
}

// The browser of the file, and the size of its pages.
let browser;
let viewportOfFile;

// A page in a context of its own, its problems and requests recorded; with
// `clock`, the page's clock is the driver's (page.clock).
async function newPage({ clock = false } = {}) {
  const context = await browser.newContext({ locale: "en-US", viewport: viewportOfFile });
  // Loading a page, a click and the like wait as long as the machine needs:
  // CTest's time-out is the only bound, not the driver's own 30 s.
  context.setDefaultTimeout(0);
  await context.addInitScript(quietWhenLeft);
  await context.addInitScript(countReadings);
  if (clock) await context.clock.install();
  const opened = await context.newPage();
  opened.on("pageerror", (e) => problems.push(e.message));
  // Leaving the page between tests passes the browser's close confirmation.
  opened.on("dialog", (d) => d.accept());
  opened.on("console", (m) => {
    if (m.type() === "error") problems.push(m.text());
  });
  opened.on("request", (r) => {
    requested.push(new URL(r.url()).pathname);
    unsettled.add(r);
  });
  opened.on("requestfinished", (r) => unsettled.delete(r));
  opened.on("requestfailed", (r) => unsettled.delete(r));
  return opened;
}

// The page's time between two readings of the state (app.js's POLL_MS).
const POLL_MS = 1000 / 15;
// Whether the test holds the page's clock (withClock).
let clockHeld = false;

// Runs `body` with `page` a page whose clock the test holds: no timer of the
// page comes due on its own, so a test races none of them (a lock request's
// 20 s, a stop's 10 s, the 3 s after which the console counts as silent),
// however slow the machine. While a test waits, the clock moves on by one
// reading's time whenever no reading of the state is on its way: the page
// keeps reading the state, and its longer timers come due only after that
// many readings, or when page.clock.fastForward brings them due. The file's
// own page comes back afterwards.
export async function withClock(body) {
  const own = page;
  page = await newPage({ clock: true });
  // Any time ahead of the clock just installed: from there it moves only when moved.
  await page.clock.pauseAt(Date.now() + 60000);
  clockHeld = true;
  try {
    await body();
  } finally {
    clockHeld = false;
    await leavePage();
    await page.context().close();
    page = own;
  }
}

// With the clock held, the page's next reading comes once the last one is done.
async function letPageTimePass() {
  if (!clockHeld) return;
  const idle = await page.evaluate(() => !window.quorvReadings || window.quorvReadings.sent === window.quorvReadings.done);
  if (idle) await page.clock.runFor(POLL_MS);
}

// Registers the hooks of a test file: its browser, its page at `viewport`, and
// a clean state before each test.
export function usePage({ viewport = { width: 1280, height: 720 } } = {}) {
  before(async () => {
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, timeout: 0 });
    fake = await startFakeConsole(uiDir);
    viewportOfFile = viewport;
    page = await newPage();
  });
  after(async () => {
    await browser?.close();
    await fake?.close();
  });
  beforeEach(async () => {
    fake.reset();
    problems.length = 0;
    requested.length = 0;
    await page.setViewportSize(viewport);
  });
  afterEach(async () => {
    // What the page stored stays with its origin: the next test starts without it.
    if (page.url().startsWith(fake.origin))
      await page.evaluate(() => {
        localStorage.clear();
        sessionStorage.clear();
      });
    await page.goto("about:blank");
    assert.deepEqual(problems, []);
    assert.deepEqual(fake.state.refused, []);
  });
}

// Drops the problems a test caused on purpose.
export function forgetProblems(expected) {
  const kept = problems.filter((p) => !expected(p));
  problems.length = 0;
  problems.push(...kept);
}

// Leaves the page so that none of its requests can still reach the fake
// console: leaving aborts the reading then on its way, but its bytes may
// already sit in the fake's socket and be read later. Once the browser has
// settled every request it sends nothing more, and cutting the fake's
// connections drops what is left.
export async function leavePage() {
  await page.goto("about:blank");
  await until(async () => unsettled.size === 0);
  fake.dropConnections();
}

export async function open(snapshotName, linkState = link()) {
  fake.state.snapshot = snapshotName ? snapshot(snapshotName) : null;
  fake.state.link = linkState;
  await page.goto(fake.address);
  await waitForReadings(2);
}

// Waits until the page has painted n more readings of the state, each sent
// after the call: whatever the console says from now on is on the page.
export async function waitForReadings(n) {
  const target = (await page.evaluate(() => window.quorvReadings.sent)) + n;
  await until(() => page.evaluate((t) => window.quorvReadings.done >= t, target));
}

export async function until(condition) {
  while (!(await condition())) {
    await letPageTimePass();
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Waits until `read()` gives `expected`: a request the page sends, and what it
// draws from the reply, arrive after the action that caused them, however busy
// the machine. A test that never gets there ends at CTest's time-out, with the
// last value read on its output.
export async function eventually(read, expected) {
  let last;
  const started = Date.now();
  let told = false;
  while (!isDeepStrictEqual((last = await read()), expected)) {
    if (!told && Date.now() - started > 30000) {
      told = true;
      console.error("still waiting for", JSON.stringify(expected), "; read", JSON.stringify(last));
    }
    await letPageTimePass();
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Waits until the first element `selector` finds on `within` is shown.
export const appears = (selector, within = page) => eventually(() => within.locator(selector).first().isVisible(), true);

export const text = (id) => page.locator("#" + id).textContent();
export const visible = (id) => page.locator("#" + id).isVisible();
