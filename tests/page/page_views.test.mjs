// The page as a user lives with it: a reload, the looks the style sheets give
// to what the script writes, the protection shown as not running, modal
// dialogs that keep the keyboard, the layout at the window's small and usual
// sizes, and what an accessibility checker looks for. Headless Chromium
// against the fake console, as in page.test.mjs.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  usePage, fake, page, problems, requested, forgetProblems, leavePage, snapshot, t, link, open, waitForReadings, until,
  eventually, appears, text, visible,
} from "./page_harness.mjs";

usePage({ viewport: { width: 1280, height: 800 } });

const focused = () => page.evaluate(() => document.activeElement.id);
const style = (selector, property) =>
  page.locator(selector).first().evaluate((el, p) => getComputedStyle(el)[p], property);

// ---------------------------------------------------------------- reload

test("a reload keeps the bridge: the question is still answered", async () => {
  await open("question");
  await page.reload();
  await waitForReadings(2);
  assert.equal(new URL(page.url()).hash, "");
  assert.equal(await visible("ask"), true);
  assert.equal(await visible("bridge-banner"), false);
  await page.locator("#ask-no").click();
  await eventually(() => fake.sent("repondre"), [{ pid: 4242, mine: false, remember: false }]);
});

test("a page without the secret says the application refuses it", async () => {
  await open("calme");
  await page.evaluate(() => sessionStorage.clear());
  await page.reload();
  await appears("#bridge-banner");
  assert.equal(await page.locator("#bridge-banner .link-text").textContent(), t("en", "bridge.refused"));
  assert.ok(fake.state.refused.length > 0);
  fake.state.refused.length = 0;
  // The refused calls stop at the banner: no script error, no value shown.
  assert.equal(await text("loop-hz"), "--");
  await leavePage();
  // The browser reports each refused call as a failed load.
  fake.state.refused.length = 0;
  forgetProblems((p) => p.includes("403") || p.includes("bridge refused"));
});

// ---------------------------------------------------------------- looks

test("the style sheets style the class names the script writes", async () => {
  const calm = snapshot("calme");
  const step = (tick, evidence) => ({ tick, evidence, organ: "fichiers", i18n_key: "event.start", i18n_value: "" });
  fake.state.replies.lire_mitre = {
    ok: {
      correspondances: 1,
      techniques: 1,
      lignes: [{ technique: "T1486", nom: "Data Encrypted", organe: "fichiers", portee: "mitre.scope_observed", cle: "", ce_qu_on_voit: "bursts" }],
      sans_technique: [],
    },
  };
  fake.state.replies.lire_preuve = { ok: { disponible: false } };
  fake.state.replies.lire_rapport = {
    ok: {
      disponible: true,
      calme: false,
      debut: "2026-12-01T08:00:00Z",
      fin: "2026-12-14T08:00:00Z",
      duree_secondes: 3600,
      chapitres: [
        {
          titre: "Fichiers",
          organes: ["fichiers"],
          lignes: 4,
          constats: 1,
          faits: [{ cle: "x", valeur: "", nombre: 1, verdict: "suspect" }],
        },
      ],
    },
  };
  await open(null);
  fake.state.snapshot = {
    ...calm,
    pieges: [["C:\\Users\\u\\Documents\\budget.xlsx", "traps.kind_canary"]],
    events: [
      {
        tick: 300,
        verdict: "suspect",
        priority: "immediate",
        organ: "fichiers",
        i18n_key: "event.start",
        i18n_value: "",
        trace: [step(100, "observed"), step(190, "inferred")],
      },
    ],
  };
  await page.locator(".tab[data-tab=substrat]").click();
  await waitForReadings(2);
  const line = page.locator("#events .event").first();
  const icon = await line.locator(".event-icon").boundingBox();
  assert.deepEqual([icon.width, icon.height], [13, 13]);
  assert.ok((await line.boundingBox()).height < 60, "a journal line is one short line");
  assert.equal(await style("#events .event-icon .vi-shape", "fill"), "rgba(248, 113, 113, 0.14)");
  assert.equal(await style("#events .event-icon", "animationName"), "alertpulse");
  assert.equal(await style("#events .event-prio", "backgroundColor"), "rgb(127, 29, 29)");
  assert.equal(await style("#events .event-tick", "fontSize"), "9.5px");
  await line.locator(".trace-toggle").click();
  assert.equal(await style("#events .trace-step.observed .trace-evidence", "color"), "rgb(52, 211, 153)");
  assert.equal(await style("#events .trace-step.inferred .trace-evidence", "color"), "rgb(167, 139, 250)");
  assert.equal(await style("#events .trace-tick", "gridArea").then((a) => a.split(" ")[0]), "tick");

  await page.locator(".tab[data-tab=preuve]").click();
  await appears("#mi-table .mitre-portee");
  assert.equal(await style("#mi-table .mitre-portee", "color"), "rgb(110, 231, 183)");
  assert.equal(await style("#mi-table .mitre-portee", "borderTopLeftRadius"), "999px");
  assert.equal(await style("#mi-table .mitre-voit", "color"), "rgb(148, 163, 184)");

  await page.locator(".tab[data-tab=rapport]").click();
  await appears("#rp-chapitres .report-fait");
  assert.equal(await style("#rp-chapitres .report-fait", "borderLeftColor"), "rgb(248, 113, 113)");
  assert.equal(await style("#rp-chapitres .report-titre", "color"), "rgb(226, 232, 240)");

  await page.locator(".tab[data-tab=parametres]").click();
  assert.equal(await style("#tp-liste .sorte", "color"), "rgb(148, 163, 184)");
  assert.equal(await style("#tp-liste .sorte", "flexShrink"), "0");
});

// ---------------------------------------------------------------- protection not running

// What a page shows of a guard it does not see: the banner alone says what to
// do; no figure of a live guard stays, nor a full energy bar.
const ENERGY_READOUT = ["energy-available", "energy-capacity", "regime-badge", "energy-used", "energy-recovered", "energy-load", "energy-gain"];
const energyReadout = () => Promise.all(ENERGY_READOUT.map(text));
async function assertNoLiveGuard(hint) {
  assert.equal(await visible("link-banner"), true);
  assert.equal(await text("link-hint"), t("en", hint));
  assert.deepEqual([await text("loop-hz"), await text("tick-count"), await text("uptime")], ["--", "--", "--"]);
  assert.equal(await page.locator("#energy-fill").evaluate((el) => el.style.transform), "scaleX(0)");
  assert.deepEqual(await energyReadout(), ["--", "--", "--", "--", "--", "--", "--"]);
  assert.equal(await page.locator("#et-pastille").getAttribute("class"), "etat-pastille bad");
  assert.equal(await visible("et-panneau-faire"), false);
  assert.equal(await visible("et-panneau-lignes"), false);
}

test("with the link down or stale, the pill and the headline say the protection is not running", async (t_) => {
  const cases = [
    { name: "never reached", snapshot: null, link: link({ up: false, stale: true, silence_seconds: null, ever: false }), hint: "link.absent.hint" },
    { name: "lost, last snapshot kept", snapshot: "calme", link: link({ up: false, stale: true, silence_seconds: 4 }), hint: "link.lost.hint" },
    { name: "up but stale", snapshot: "calme", link: link({ stale: true, silence_seconds: 5 }), hint: "link.lost.hint" },
  ];
  for (const c of cases) {
    await t_.test(c.name, async () => {
      await open(c.snapshot, c.link);
      await page.locator(".tab[data-tab=etat]").click();
      assert.equal(await text("protection-label"), t("en", "status.not_running"));
      assert.equal(await page.locator("#protection-dot").getAttribute("class"), "dot crit");
      assert.equal(await text("et-titre"), t("en", "status.headline_off"));
      await assertNoLiveGuard(c.hint);
      // Opening the substrate tab paints its last snapshot, but not its energy.
      await page.locator(".tab[data-tab=substrat]").click();
      assert.equal(await page.locator("#energy-fill").evaluate((el) => el.style.transform), "scaleX(0)");
      assert.deepEqual(await energyReadout(), ["--", "--", "--", "--", "--", "--", "--"]);
    });
  }
  // Each case runs between the hooks, which leave the page: the link coming
  // back is a case of its own.
  await t_.test("the link comes back", async () => {
    await open("calme", link({ stale: true, silence_seconds: 5 }));
    fake.state.link = link();
    await waitForReadings(2);
    assert.equal(await text("protection-label"), t("en", "status.observing"));
    assert.equal(await text("et-titre"), t("en", "status.headline_ok"));
    assert.notEqual(await text("tick-count"), "--");
    assert.equal(await visible("et-panneau-faire"), true);
    assert.equal(await visible("et-detail"), true);
  });
});

test("a console that stops answering is said within seconds, and nothing live stays on the page", async () => {
  await open("calme");
  // The energy shown while the console answers is taken away with it.
  await page.locator(".tab[data-tab=substrat]").click();
  await eventually(async () => (await energyReadout()).includes("--"), false);
  await page.locator(".tab[data-tab=etat]").click();
  fake.state.silent = true;
  await eventually(() => visible("link-banner"), true);
  assert.equal(await text("link-text"), t("en", "link.console"));
  assert.equal(await visible("link-mount"), false);
  assert.equal(await text("protection-label"), t("en", "status.unseen"));
  assert.equal(await page.locator("#protection-dot").getAttribute("class"), "dot crit");
  assert.equal(await text("et-titre"), t("en", "status.headline_unseen"));
  await assertNoLiveGuard("link.console.hint");

  // The console answers again: the guard it shows is live once more.
  fake.state.silent = false;
  await eventually(() => visible("link-banner"), false);
  assert.equal(await text("protection-label"), t("en", "status.observing"));
  assert.equal(await text("et-titre"), t("en", "status.headline_ok"));
  // The banner goes as soon as the console answers; the figures come with its next reading.
  await eventually(async () => (await text("loop-hz")) !== "--", true);
  forgetProblems((p) => p.startsWith("lecture de l'etat impossible") || p.includes("net::ERR_"));
});

test("a window that outlived the console's run shows no live protection, not even after a reload", async () => {
  // Every text the pill takes from the first parse of each load on.
  const watchPill = await page.addInitScript(() => {
    const seen = (window.quorvPillTexts = []);
    new MutationObserver(() => {
      const label = document.getElementById("protection-label");
      if (label && seen.at(-1) !== label.textContent) seen.push(label.textContent);
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
  await open("calme");
  await eventually(() => text("protection-label"), t("en", "status.observing"));
  await page.locator(".tab[data-tab=substrat]").click();
  await eventually(async () => (await energyReadout()).includes("--"), false);

  // The console starts again with a new secret: this window's calls are refused.
  fake.restart();
  const refused = async () => {
    await eventually(() => text("protection-label"), t("en", "status.unreached"));
    assert.equal(await page.locator("#protection-dot").getAttribute("class"), "dot crit");
    assert.equal(await visible("bridge-banner"), true);
    // One banner tells what to do: the link's would speak of a guard this window cannot see.
    assert.equal(await visible("link-banner"), false);
    assert.deepEqual([await text("loop-hz"), await text("tick-count"), await text("uptime")], ["--", "--", "--"]);
    assert.deepEqual(await energyReadout(), ["--", "--", "--", "--", "--", "--", "--"]);
    assert.equal(await page.locator("#energy-fill").evaluate((el) => el.style.transform), "scaleX(0)");
    await page.locator(".tab[data-tab=etat]").click();
    assert.equal(await text("et-titre"), t("en", "status.headline_unreached"));
    assert.equal(await text("et-explique"), t("en", "status.explain_unreached"));
    assert.equal(await page.locator("#et-pastille").getAttribute("class"), "etat-pastille bad");
    assert.equal(await visible("et-panneau-lignes"), false);
  };
  await refused();

  // A reload keeps the old secret: the window never claims a watch it cannot see.
  await page.reload();
  await refused();
  const texts = await page.evaluate(() => window.quorvPillTexts);
  assert.ok(!texts.includes(t("en", "status.observing")), JSON.stringify(texts));
  await watchPill.dispose();

  await leavePage();
  fake.state.refused.length = 0;
  forgetProblems((p) => p.includes("403") || p.includes("bridge refused") || p.startsWith("lecture de l'etat impossible"));
});

test("files not watched live are said once on the status tab, as a thing to do", async () => {
  const calm = snapshot("calme");
  const said = (key) =>
    page.evaluate((wanted) => [...document.querySelectorAll("#page-etat li")].filter((li) => li.textContent === wanted).map((li) => li.className), t("en", key));
  await open("calme");
  assert.deepEqual(await said("status.files_watch"), ["etat-ligne"]);
  fake.state.snapshot = { ...calm, tracing: false };
  await eventually(() => text("et-titre"), t("en", "status.headline_bad"));
  assert.deepEqual(await said("status.files_blind"), ["etat-item grave"]);
  assert.deepEqual(await said("status.files_watch"), []);
});

// ---------------------------------------------------------------- dialogs

// Each case opens the page anew: the hooks around a test run around its cases too.
test("an open modal dialog keeps the keyboard inside it", async (t_) => {
  const tabAround = async (dialog, presses) => {
    const seen = new Set();
    for (const key of presses) {
      await page.keyboard.press(key);
      const inside = await page.evaluate((id) => document.getElementById(id).contains(document.activeElement), dialog);
      assert.ok(inside, key + " left the dialog for #" + (await focused()));
      seen.add(await focused());
    }
    return seen;
  };
  await t_.test("the question", async () => {
    await open("question");
    const seen = await tabAround("ask", ["Tab", "Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]);
    assert.deepEqual([...seen].sort(), ["ask-mdp", "ask-no", "ask-remember", "ask-yes"]);
    // A focus moved behind the backdrop is brought back.
    await page.evaluate(() => document.getElementById("lang").focus());
    assert.equal(await page.evaluate(() => document.getElementById("ask").contains(document.activeElement)), true);
  });
  await t_.test("the password box above the question", async () => {
    await open("question");
    await page.evaluate(() => {
      ouvrirMdp("outil.exe", async () => null);
    });
    const seen = await tabAround("mdp", ["Tab", "Tab", "Tab", "Shift+Tab"]);
    assert.deepEqual([...seen].sort(), ["mdp-annuler", "mdp-champ", "mdp-ok"]);
  });
  await t_.test("the close question", async () => {
    await open("calme");
    fake.pushEvent("quorv://fermeture", null);
    await appears("#close");
    const seen = await tabAround("close", ["Tab", "Tab", "Tab", "Tab", "Shift+Tab"]);
    assert.deepEqual([...seen].sort(), ["close-cancel", "close-hide", "close-remember", "close-stop"]);
  });
});

test("a language switch redraws the question's sentence", async () => {
  await open("question");
  assert.equal(await text("ask-what"), t("en", "ask.encryption_burst", "12"));
  await page.locator("#ask-no").focus();
  await page.evaluate(() => {
    const select = document.getElementById("lang");
    select.value = "fr";
    select.dispatchEvent(new Event("change"));
  });
  assert.equal(await text("ask-what"), t("fr", "ask.encryption_burst", "12"));
  assert.deepEqual(fake.sent("repondre"), []);
});

// ---------------------------------------------------------------- layout

const TABS = ["etat", "substrat", "parefeu", "extensions", "rapport", "preuve", "parametres", "maj", "apropos"];

test("at the window's sizes every control can be reached and every name read", async (t_) => {
  fake.state.replies.lire_preuve = { ok: { disponible: false } };
  fake.state.replies.lire_rapport = { ok: { disponible: false } };
  for (const size of [{ width: 800, height: 600 }, { width: 1280, height: 800 }]) {
    for (const lang of ["en", "de"]) {
      await t_.test(size.width + "x" + size.height + " " + lang, async () => {
        await page.setViewportSize(size);
        await open("calme");
        await page.locator("#lang").selectOption(lang);
        for (const tab of TABS) {
          await page.locator(`.tab[data-tab=${tab}]`).click();
          // Each control is inside the window once its page is scrolled to it.
          const outside = await page.evaluate((w) => {
            const out = [];
            for (const el of document.querySelectorAll(".shell button, .shell select, .shell input")) {
              if (el.getClientRects().length === 0) continue;
              el.scrollIntoView({ block: "nearest", inline: "nearest" });
              const r = el.getBoundingClientRect();
              if (r.left < 0 || r.top < 0 || r.right > w.width + 0.5 || r.bottom > w.height + 0.5)
                out.push((el.id || el.className) + " " + Math.round(r.right) + "x" + Math.round(r.bottom));
            }
            return out;
          }, size);
          assert.deepEqual(outside, [], tab);
        }
        await page.locator(".tab[data-tab=substrat]").click();
        await waitForReadings(1);
        const cut = await page.evaluate(() =>
          [...document.querySelectorAll(".regime-name, .role-name, .organ-name")]
            .filter((el) => el.scrollWidth > el.clientWidth + 1)
            .map((el) => el.textContent),
        );
        assert.deepEqual(cut, []);
        const drawing = await page.locator("#substrate").boundingBox();
        assert.ok(drawing.width >= 400 && drawing.height >= 200, JSON.stringify(drawing));
        const journal = await page.locator("#events").boundingBox();
        assert.ok(journal.height >= 110, "the journal's list is " + journal.height + " px tall");
      });
    }
  }
});

test("at the console's own window sizes the substrate tab shows lines of its journal without scrolling", async (t_) => {
  const calm = snapshot("calme");
  const events = Array.from({ length: 12 }, (_, i) => ({
    tick: 900 - i, verdict: "notice", priority: "a_regarder", organ: "fichiers", i18n_key: "event.start", i18n_value: "", trace: [],
  }));
  for (const size of [{ width: 1480, height: 940 }, { width: 1280, height: 800 }]) {
    for (const lang of ["en", "de"]) {
      await t_.test(size.width + "x" + size.height + " " + lang, async () => {
        await page.setViewportSize(size);
        await open(null);
        fake.state.snapshot = { ...calm, events };
        await page.locator("#lang").selectOption(lang);
        await page.locator(".tab[data-tab=substrat]").click();
        await appears("#events .event");
        const seen = await page.evaluate(() => {
          const box = (selector) => document.querySelector(selector).getBoundingClientRect();
          const bottom = Math.min(box(".statusbar").top, document.getElementById("events").closest(".col").getBoundingClientRect().bottom, box("#events").bottom);
          return {
            filtersUnderTheBar: box(".log-filters").bottom > box(".statusbar").top,
            whole: [...document.querySelectorAll("#events .event")].filter((line) => {
              const r = line.getBoundingClientRect();
              return r.top >= box("#events").top && r.bottom <= bottom;
            }).length,
          };
        });
        assert.equal(seen.filtersUnderTheBar, false);
        assert.ok(seen.whole >= 4, seen.whole + " whole lines of the journal in sight");
      });
    }
  }
});

test("in a window shorter than the page's least height the substrate tab scrolls its journal into view above the status bar", async (t_) => {
  const calm = snapshot("calme");
  const events = Array.from({ length: 12 }, (_, i) => ({
    tick: 900 - i, verdict: "notice", priority: "a_regarder", organ: "fichiers", i18n_key: "event.start", i18n_value: "", trace: [],
  }));
  for (const size of [{ width: 1280, height: 560 }, { width: 1120, height: 600 }]) {
    await t_.test(size.width + "x" + size.height, async () => {
      await page.setViewportSize(size);
      await open(null, link({ up: false, stale: true, silence_seconds: 4 }));
      fake.state.snapshot = { ...calm, events };
      await page.locator(".tab[data-tab=substrat]").click();
      await appears("#events .event");
      assert.equal(await visible("link-banner"), true);
      for (const selector of [".log-filters", "#events"]) {
        const seen = await page.evaluate((selector) => {
          const el = document.querySelector(selector);
          el.scrollIntoView({ block: "nearest" });
          const r = el.getBoundingClientRect();
          const page = document.getElementById("page-substrat").getBoundingClientRect();
          const bar = document.querySelector(".statusbar").getBoundingClientRect();
          const centre = document.elementFromPoint(r.left + r.width / 2, r.top + Math.min(r.height / 2, 10));
          return {
            inside: r.top >= page.top - 0.5 && r.bottom <= bar.top + 0.5,
            shown: el.contains(centre),
            barAtTheBottom: Math.abs(bar.bottom - window.innerHeight) < 0.5,
          };
        }, selector);
        assert.deepEqual(seen, { inside: true, shown: true, barAtTheBottom: true }, selector);
      }
    });
  }
});

// ---------------------------------------------------------------- accessibility

test("on the substrate tab every region that scrolls is reached from the keyboard, scrolls with its keys and says what it holds", async (t_) => {
  const calm = snapshot("calme");
  const events = Array.from({ length: 40 }, (_, i) => ({
    tick: 900 - i, verdict: "notice", priority: "a_regarder", organ: "fichiers", i18n_key: "event.start", i18n_value: "", trace: [],
  }));
  const names = {
    "col col-left": ["energy.title", "mesh.title", "organs.title"],
    events: ["events.title"],
    "col col-right": ["system.title", "regime.title", "proc.title"],
  };
  for (const size of [{ width: 1280, height: 800 }, { width: 1280, height: 560 }]) {
    await t_.test(size.width + "x" + size.height, async () => {
      await page.setViewportSize(size);
      await open(null);
      fake.state.snapshot = { ...calm, events };
      await page.locator("#lang").selectOption("de");
      await page.locator(".tab[data-tab=substrat]").click();
      await appears("#events .event");
      // What an accessibility checker asks of a region that scrolls: that it
      // takes the focus itself, with a name, or holds a control that does.
      const regions = await page.evaluate(() =>
        [...document.querySelectorAll("#page-substrat, #page-substrat *")]
          .filter((el) => ["auto", "scroll"].includes(getComputedStyle(el).overflowY) && el.scrollHeight > el.clientHeight + 1)
          .map((el) => ({
            region: el.id || el.className,
            focusable: el.getAttribute("tabindex") === "0",
            name: el.getAttribute("aria-labelledby")?.split(" ").map((id) => document.getElementById(id).textContent).join(" ") ?? "",
            control: el.querySelector("button, select, input, [tabindex]") !== null,
          })),
      );
      assert.ok(regions.some((r) => r.region === "events") && regions.some((r) => r.region === "col col-right"), JSON.stringify(regions));
      for (const r of regions) {
        if (r.control && !r.focusable) continue;
        assert.deepEqual(r, { ...r, focusable: true, name: names[r.region].map((key) => t("de", key)).join(" ") }, r.region);
        // Reached by the tab key from the tab bar, then scrolled by the page key.
        await page.locator(".tab[data-tab=substrat]").focus();
        let at = "";
        for (let presses = 0; at !== r.region && presses < 50; ++presses) {
          await page.keyboard.press("Tab");
          at = await page.evaluate(() => document.activeElement.id || document.activeElement.className);
        }
        assert.equal(at, r.region);
        const region = page.locator(r.region === "events" ? "#events" : "." + r.region.split(" ")[1]);
        await page.keyboard.press("PageDown");
        await until(async () => (await region.evaluate((el) => el.scrollTop)) > 0);
      }
    });
  }
});

test("one main landmark and one h1, a label for every field, and no icon request left unanswered", async () => {
  await open("calme");
  const facts = await page.evaluate(() => ({
    // The open tab's page is the one main landmark; the hidden pages are out of the tree.
    mains: [...document.querySelectorAll("main, [role=main]")].filter((m) => !m.closest("[hidden]")).length,
    h1: [...document.querySelectorAll("h1")].map((h) => h.textContent),
    unlabelled: [...document.querySelectorAll("select, input:not([type=hidden])")]
      .filter((el) => !el.getAttribute("aria-label") && ![...el.labels].some((l) => l.textContent.trim() !== "") && !el.placeholder)
      .map((el) => el.id),
  }));
  assert.deepEqual(facts, { mains: 1, h1: ["Quorvane"], unlabelled: [] });
  assert.equal(requested.includes("/favicon.ico"), false);
});

// ---------------------------------------------------------------- closing by the browser's own means

test("a close by the browser's own means stops at the close question, unless hiding is remembered", async () => {
  const other = await page.context().newPage();
  const dialogs = [];
  other.on("dialog", (d) => {
    dialogs.push(d.type());
    return d.dismiss();
  });
  try {
    other.on("pageerror", (e) => problems.push(e.message));
    fake.state.snapshot = snapshot("calme");
    fake.state.link = link();
    await other.goto(fake.address);
    await until(() => fake.sent("lire_etat").length > 2);
    // The browser asks for a confirmation only once the user has acted on the page.
    await other.locator(".tab[data-tab=parametres]").click();
    await other.close({ runBeforeUnload: true });
    await until(async () => dialogs.length === 1);
    assert.deepEqual(dialogs, ["beforeunload"]);
    await appears("#close", other);
    assert.equal(other.isClosed(), false);

    await other.locator("#close-remember").check();
    await other.locator("#close-cancel").click();
    await other.evaluate(() => localStorage.setItem("quorv.close", "reduire"));
    await other.close({ runBeforeUnload: true });
    await until(async () => other.isClosed());
    assert.deepEqual(dialogs, ["beforeunload"]);
  } finally {
    if (!other.isClosed()) await other.close();
    // The remembered choice is the origin's: the end of the test clears it from there.
    await page.goto(fake.address);
  }
});
