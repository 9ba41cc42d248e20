// The console's page in headless Chromium, against a fake console that serves
// snapshots written by the guard's own snapshot writer (quorv_page_fixtures).
import { test, before, after, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startFakeConsole, link } from "./fake_console.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const uiDir = path.join(root, "app/ui");
const fixtures = process.env.QUORV_PAGE_FIXTURES;
if (!fixtures) throw new Error("QUORV_PAGE_FIXTURES must name the folder that quorv_page_fixtures wrote");
const snapshot = (name) => JSON.parse(readFileSync(path.join(fixtures, name + ".json"), "utf8"));
const { t } = new Function(readFileSync(path.join(uiDir, "i18n.js"), "utf8") + "; return { t };")();

let browser;
let fake;
let page; // one page for every test: opening a new one costs seconds
let problems; // script errors and security-policy refusals seen by the browser

before(async () => {
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
  fake = await startFakeConsole(uiDir);
  page = await (await browser.newContext({ locale: "en-US" })).newPage();
  page.on("pageerror", (e) => problems.push(e.message));
  // The browser asks for a site icon the page does not have; the 404 is not the page's fault.
  page.on("console", (m) => {
    if (m.type() === "error" && !m.location().url.endsWith("/favicon.ico")) problems.push(m.text());
  });
});
after(async () => {
  await browser?.close();
  await fake?.close();
});
beforeEach(() => {
  fake.reset();
  problems = [];
});
afterEach(async () => {
  // What the page stored stays with its origin: the next test starts without it.
  if (page.url().startsWith(fake.origin)) await page.evaluate(() => localStorage.clear());
  await page.goto("about:blank");
  assert.deepEqual(problems, []);
  assert.deepEqual(fake.state.refused, []);
});

async function open(snapshotName, linkState = link()) {
  fake.state.snapshot = snapshotName ? snapshot(snapshotName) : null;
  fake.state.link = linkState;
  await page.goto(fake.address);
  await waitForReadings(2);
}

// Waits until the page has asked for the state n more times.
async function waitForReadings(n) {
  const target = fake.sent("lire_etat").length + n;
  while (fake.sent("lire_etat").length < target) await new Promise((r) => setTimeout(r, 10));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 30)));
}

async function until(condition) {
  while (!(await condition())) await new Promise((r) => setTimeout(r, 10));
}

const text = (id) => page.locator("#" + id).textContent();
const visible = (id) => page.locator("#" + id).isVisible();

test("the secret leaves the address, and the status tab tells that all is well", async () => {
  await open("calme");
  assert.equal(new URL(page.url()).hash, "");
  assert.equal(await text("et-titre"), t("en", "status.headline_ok"));
  assert.equal(await text("loop-hz"), "59.9");
  assert.equal(await text("uptime"), "1:02:05");
  assert.equal(await text("version"), "v1.0.5");
  assert.equal(await visible("link-banner"), false);
});

test("a question is shown once and answered with the user's choice", async (t_) => {
  const cases = [
    { name: "not mine", untick: false, button: "ask-no", args: { pid: 4242, mine: false, remember: false } },
    { name: "mine, not remembered", untick: true, button: "ask-yes", args: { pid: 4242, mine: true, remember: false } },
  ];
  for (const c of cases) {
    await t_.test(c.name, async () => {
      fake.reset();
      await page.goto("about:blank");
      await open("question");
      assert.equal(await visible("ask"), true);
      assert.equal(await text("ask-what"), t("en", "ask.encryption_burst", "12"));
      assert.equal(await text("ask-program"), "crypt.exe  ·  PID 4242");
      assert.equal(await page.evaluate(() => document.activeElement.id), "ask-no");
      if (c.untick) await page.locator("#ask-remember").uncheck();
      assert.equal(await visible("ask-mdp"), !c.untick);
      await page.locator("#" + c.button).click();
      assert.equal(await visible("ask"), false);
      assert.deepEqual(fake.sent("repondre"), [c.args]);
      // The guard has not taken the answer yet: the question stays in the snapshot
      // for a while, and is neither shown nor notified again.
      await waitForReadings(3);
      assert.equal(await visible("ask"), false);
      assert.deepEqual(fake.sent("prevenir"), [{ titre: "Quorvane", texte: t("en", "notify.body", "crypt.exe") }]);
    });
  }
});

test("a wrong lock password keeps the question open, with the wait", async () => {
  await open("question");
  await page.locator("#ask-yes").click();
  assert.equal(await text("ask-mdp-erreur"), t("en", "lock.missing"));
  assert.deepEqual(fake.sent("repondre"), []);

  await page.locator("#ask-mdp").fill("mauvais-mot");
  await page.locator("#ask-yes").click();
  assert.equal(await text("ask-mdp-erreur"), t("en", "lock.checking"));
  assert.equal(await page.locator("#ask-yes").isDisabled(), true);
  assert.deepEqual(fake.sent("repondre"), [{ pid: 4242, mine: true, remember: true, motDePasse: "mauvais-mot" }]);
  assert.equal(await page.locator("#ask-mdp").inputValue(), "");

  fake.state.snapshot = snapshot("question_refusee");
  await waitForReadings(2);
  assert.equal(await text("ask-mdp-erreur"), t("en", "lock.wrong") + " " + t("en", "lock.wait", 30));
  assert.equal(await visible("ask"), true);
  assert.equal(await page.locator("#ask-yes").isDisabled(), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), "ask-mdp");
});

test("a lost link shows its banner over the last values", async () => {
  await open("calme");
  const before = { hz: await text("loop-hz"), tick: await text("tick-count"), titre: await text("et-titre") };
  fake.state.snapshot = null;
  fake.state.link = link({ up: false, stale: true, silence_seconds: 4 });
  await waitForReadings(2);
  assert.equal(await visible("link-banner"), true);
  assert.equal(await text("link-text"), t("en", "link.lost"));
  assert.equal(await visible("link-mount"), false);
  assert.equal(await page.evaluate(() => document.body.classList.contains("link-down")), true);
  assert.deepEqual({ hz: await text("loop-hz"), tick: await text("tick-count"), titre: await text("et-titre") }, before);

  fake.state.snapshot = snapshot("calme");
  fake.state.link = link();
  await waitForReadings(2);
  assert.equal(await visible("link-banner"), false);
  assert.equal(await page.evaluate(() => document.body.classList.contains("link-down")), false);
});

test("a guard never reached: the banner offers the installation and the values keep their template", async () => {
  await open(null, link({ up: false, stale: true, silence_seconds: null, ever: false }));
  assert.equal(await text("link-text"), t("en", "link.absent"));
  assert.equal(await visible("link-mount"), true);
  assert.equal(await text("loop-hz"), "--");
  assert.equal(await text("et-titre"), "--");
});

test("a key missing from the catalogue shows as [key], in every language", async () => {
  const held = snapshot("question");
  held.questions[0].reason = "ask.not_in_the_catalogue";
  fake.state.snapshot = held;
  fake.state.link = link();
  await page.goto(fake.address);
  await waitForReadings(2);
  assert.equal(await text("ask-what"), "[ask.not_in_the_catalogue]");
  await page.locator("#lang").selectOption("fr");
  assert.equal(await text("ask-title"), t("fr", "ask.title"));
  held.questions[0].pid = 4243; // a new question repaints the text in the new language
  await waitForReadings(2);
  assert.equal(await text("ask-what"), "[ask.not_in_the_catalogue]");
});

test("changing the language repaints at once, without a new snapshot", async () => {
  await open("calme");
  // From now on the console answers with its link alone, as between two snapshots.
  fake.state.snapshot = null;
  await waitForReadings(1);
  await page.locator("#lang").selectOption("fr");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "fr");
  assert.equal(await text("et-titre"), t("fr", "status.headline_ok"));
  assert.equal(await page.locator(".tab[data-tab=etat]").textContent(), t("fr", "tab.status"));
  assert.equal(await page.locator("#regimes .regime-name").first().textContent(), t("fr", "regime.user"));
  assert.equal(await page.locator("#ext-list .ext-risk").first().textContent(), t("fr", "ext.risk.notice"));
  await until(() => fake.sent("nommer_l_icone").length === 2);
  assert.deepEqual(fake.sent("nommer_l_icone").at(-1), {
    ouvrir: t("fr", "tray.open"),
    quitter: t("fr", "tray.quit"),
    arreter: t("fr", "tray.stop"),
  });
  // The choice is kept for the next opening (the secret left the address at
  // the first, so the console's address is opened again).
  fake.state.snapshot = snapshot("calme");
  await page.goto(fake.address);
  await waitForReadings(2);
  assert.equal(await page.locator("#lang").inputValue(), "fr");
  assert.equal(await text("et-titre"), t("fr", "status.headline_ok"));
});

test("snapshot texts holding markup are shown as text", async () => {
  await open("balises");
  const markup = "<img src=x onerror=\"document.title='pwned'\">";
  assert.equal(await text("ask-program"), markup + "  ·  PID 666");
  assert.equal(await text("ask-what"), t("en", "ask.canary_touched", markup));
  assert.equal(await page.locator("#proc-body tr").first().locator("td").first().textContent(), markup);
  assert.equal(await page.locator("#ext-list .consent-name").first().textContent(), markup);
  assert.equal(await page.locator("img").count(), 0);
  assert.equal(await page.title(), "Quorvane");
});

test("fifteen readings of an unchanged snapshot change nothing in the document", async () => {
  await open("calme");
  await page.locator(".tab[data-tab=substrat]").click();
  await waitForReadings(2);
  await page.evaluate(() => {
    window.mutations = [];
    new MutationObserver((records) => {
      for (const r of records) window.mutations.push(r.type + " " + (r.target.id || r.target.className || r.target.nodeName));
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await waitForReadings(15);
  assert.deepEqual(await page.evaluate(() => window.mutations), []);
});

test("the close question: hide and remember, then the cross hides at once", async () => {
  await open("calme");
  assert.ok(fake.pushEvent("quorv://fermeture", null) > 0);
  await page.locator("#close").waitFor({ state: "visible" });
  await page.locator("#close-remember").check();
  await page.locator("#close-hide").click();
  assert.equal(await visible("close"), false);
  assert.equal(fake.sent("reduire_en_icone").length, 1);
  assert.equal(await page.evaluate(() => localStorage.getItem("quorv.close")), "reduire");

  await page.locator("#wc-close").click();
  assert.equal(await visible("close"), false);
  assert.equal(fake.sent("reduire_en_icone").length, 2);
});

test("stopping waits for the guard to fall silent, then quits", async () => {
  await open("calme");
  await page.locator("#wc-close").click();
  await page.locator("#close-stop").click();
  assert.equal(await text("close-issue"), t("en", "close.stopping"));
  assert.equal(fake.sent("arreter_substrat").length, 1);
  await waitForReadings(3);
  assert.equal(fake.sent("quitter_application").length, 0);
  fake.state.link = link({ up: false, stale: true });
  await until(() => fake.sent("quitter_application").length === 1);
  assert.equal(await text("close-issue"), t("en", "close.stopping"));
});

test("a password counts 8 to 128 code points", async () => {
  await open("calme");
  const lengths = await page.evaluate(() =>
    ["1234567", "12345678", "x".repeat(128), "x".repeat(129), "abcdef\u{1F512}", "abcdefg\u{1F512}"].map(longueurMdp),
  );
  assert.deepEqual(lengths, [false, true, true, false, false, true]);
});

test("the exceptions lock: length, confirmation and the guard's outcome", async () => {
  const calm = snapshot("calme");
  await open("calme");
  await page.locator(".tab[data-tab=parametres]").click();
  const attempt = async (password, confirmation) => {
    await page.locator("#vr-nouveau").fill(password);
    await page.locator("#vr-confirme").fill(confirmation);
    await page.locator("#vr-poser").click();
    return text("vr-issue");
  };
  assert.equal(await attempt("7-chars", "7-chars"), t("en", "lock.length"));
  assert.equal(await attempt("8-chars!", "8-chars?"), t("en", "lock.mismatch"));
  assert.deepEqual(fake.sent("regler_verrou"), []);
  // Seven letters and one character outside the basic plane: eight code points.
  assert.equal(await attempt("abcdefg\u{1F512}", "abcdefg\u{1F512}"), t("en", "lock.checking"));
  assert.deepEqual(fake.sent("regler_verrou"), [{ ancien: null, nouveau: "abcdefg\u{1F512}" }]);
  assert.equal(await page.locator("#vr-nouveau").inputValue(), "");

  fake.state.snapshot = { ...calm, verrou: { ...calm.verrou, protege: true, issues: calm.verrou.issues + 1 } };
  await waitForReadings(2);
  assert.equal(await text("vr-issue"), t("en", "lock.ok_set"));
  assert.equal(await text("vr-etat-texte"), t("en", "lock.state_on"));
  assert.equal(await visible("vr-gestion"), true);
  assert.equal(await page.locator("#vr-nouveau").isDisabled(), true);
});

test("the password box: an empty field, a refused password, then accepted or cancelled", async () => {
  await open("calme");
  await page.evaluate(() => {
    window.tries = [];
    window.outcome = ouvrirMdp("outil.exe", async (password) => {
      window.tries.push(password);
      return password === "le-bon-mot" ? null : "refused";
    });
  });
  assert.equal(await text("mdp-programme"), "outil.exe");
  await page.locator("#mdp-ok").click();
  assert.equal(await text("mdp-erreur"), t("en", "lock.missing"));
  await page.locator("#mdp-champ").fill("faux-mot");
  await page.locator("#mdp-champ").press("Enter");
  await until(async () => (await text("mdp-erreur")) === "refused");
  assert.equal(await page.locator("#mdp-champ").inputValue(), "");
  await page.locator("#mdp-champ").fill("le-bon-mot");
  await page.locator("#mdp-ok").click();
  assert.equal(await page.evaluate(() => window.outcome), true);
  assert.deepEqual(await page.evaluate(() => window.tries), ["faux-mot", "le-bon-mot"]);
  assert.equal(await visible("mdp"), false);

  await page.evaluate(() => {
    window.outcome = ouvrirMdp("outil.exe", async () => null);
  });
  await page.locator("#mdp-champ").press("Escape");
  assert.equal(await page.evaluate(() => window.outcome), false);
  assert.equal(await visible("mdp"), false);
});
