// The console's page in headless Chromium, against a fake console that serves
// snapshots written by the guard's own snapshot writer (quorv_page_fixtures).
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import {
  usePage, fake, page, root, snapshot, t, link, open, waitForReadings, until, eventually, appears, text, visible,
} from "./page_harness.mjs";
import { forgetProblems, leavePage, withClock } from "./page_harness.mjs";
import { cut } from "./fake_console.mjs";

usePage();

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
      await eventually(() => fake.sent("repondre"), [c.args]);
      // The guard has not taken the answer yet: the question stays in the snapshot
      // for a while, and is neither shown nor notified again.
      await waitForReadings(3);
      assert.equal(await visible("ask"), false);
      assert.deepEqual(fake.sent("prevenir"), [{ titre: "Quorvane", texte: t("en", "notify.body", "crypt.exe") }]);
    });
  }
});

// Each lock request waits 20 s for its outcome on the page's own timer: here
// and in the lock tests below the page's clock is held (withClock), so that
// wait runs out only when a test moves the clock on, however slow the machine.
test("a wrong lock password keeps the question open, with the wait", () =>
  withClock(async () => {
    await open("question");
    await page.locator("#ask-yes").click();
    assert.equal(await text("ask-mdp-erreur"), t("en", "lock.missing"));
    assert.deepEqual(fake.sent("repondre"), []);

    await page.locator("#ask-mdp").fill("mauvais-mot");
    await page.locator("#ask-yes").click();
    assert.equal(await text("ask-mdp-erreur"), t("en", "lock.checking"));
    assert.equal(await page.locator("#ask-yes").isDisabled(), true);
    await eventually(() => fake.sent("repondre"), [{ pid: 4242, mine: true, remember: true, motDePasse: "mauvais-mot" }]);
    assert.equal(await page.locator("#ask-mdp").inputValue(), "");

    fake.state.snapshot = snapshot("question_refusee");
    await waitForReadings(2);
    assert.equal(await text("ask-mdp-erreur"), t("en", "lock.wrong") + " " + t("en", "lock.wait", 30));
    assert.equal(await visible("ask"), true);
    assert.equal(await page.locator("#ask-yes").isDisabled(), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), "ask-mdp");
  }));

test("a lost link shows its banner over the last values, but not the pulse, tick and running time of a live guard", async () => {
  await open("calme");
  await page.locator(".tab[data-tab=substrat]").click();
  const before = await text("m-total");
  assert.notEqual(before, "--");
  fake.state.snapshot = null;
  fake.state.link = link({ up: false, stale: true, silence_seconds: 4 });
  await waitForReadings(2);
  assert.equal(await visible("link-banner"), true);
  assert.equal(await text("link-text"), t("en", "link.lost"));
  assert.equal(await visible("link-mount"), false);
  assert.equal(await page.evaluate(() => document.body.classList.contains("link-down")), true);
  assert.equal(await text("m-total"), before);
  assert.deepEqual([await text("loop-hz"), await text("tick-count"), await text("uptime")], ["--", "--", "--"]);
  assert.equal(await text("et-titre"), t("en", "status.headline_off"));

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
  assert.equal(await text("et-titre"), t("en", "status.headline_off"));
});

test("a guard that answers without its state: the banner says it cannot be read and what the guard answered", async () => {
  await open("calme");
  fake.state.link = link({ unreadable: "reponse trop longue pour une trame" });
  await waitForReadings(2);
  assert.equal(await visible("link-banner"), true);
  assert.equal(await text("link-text"), t("en", "link.unreadable"));
  assert.equal(await text("link-hint"), t("en", "link.unreadable.hint", t("en", "link.reason.too_long")));
  assert.equal(await visible("link-mount"), false, "a guard that answers is installed");
  assert.deepEqual([await text("loop-hz"), await text("tick-count"), await text("uptime")], ["--", "--", "--"]);
  assert.equal(await text("protection-label"), t("en", "status.unreadable"));
  assert.equal(await text("et-titre"), t("en", "status.headline_unreadable"));

  fake.state.link = link();
  await waitForReadings(2);
  assert.equal(await visible("link-banner"), false);
  assert.equal(await text("loop-hz"), "59.9");
});

test("a guard's reason for sending no state is told in the page's language, and only while the guard answers", async () => {
  const reason = "reponse trop longue pour une trame";
  await open("calme", link({ unreadable: reason }));
  await page.locator("#lang").selectOption("fr");
  await eventually(() => text("link-text"), t("fr", "link.unreadable"));
  assert.equal(await text("link-hint"), t("fr", "link.unreadable.hint", t("fr", "link.reason.too_long")));
  await page.locator("#lang").selectOption("en");
  await eventually(() => text("link-hint"), t("en", "link.unreadable.hint", t("en", "link.reason.too_long")));

  // A link that went down with the reason still beside it: the guard is not
  // answering, and a guard never reached offers its installation.
  const down = [
    { name: "lost", link: link({ up: false, stale: true, silence_seconds: 6, unreadable: reason }), what: "link.lost", mount: false },
    {
      name: "never reached",
      link: link({ up: false, stale: true, silence_seconds: null, ever: false, unreadable: reason }),
      what: "link.absent",
      mount: true,
    },
  ];
  for (const c of down) {
    fake.state.link = c.link;
    await eventually(() => text("link-text"), t("en", c.what));
    assert.equal(await visible("link-mount"), c.mount, c.name);
    assert.equal(await text("protection-label"), t("en", "status.not_running"), c.name);
  }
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
  // The substrate tab open: its lists are written in the new language too.
  await page.locator(".tab[data-tab=substrat]").click();
  // From now on the console answers with its link alone, as between two snapshots.
  fake.state.snapshot = null;
  await waitForReadings(1);
  await page.locator("#lang").selectOption("fr");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "fr");
  assert.equal(await text("et-titre"), t("fr", "status.headline_ok"));
  assert.equal(await page.locator(".tab[data-tab=etat]").textContent(), t("fr", "tab.status"));
  assert.equal(await page.locator("#regimes .regime-name").first().textContent(), t("fr", "regime.user"));
  assert.equal(await page.locator("#ext-list .ext-risk").first().textContent(), t("fr", "ext.risk.notice"));
  assert.deepEqual(
    await page.locator("#lf-verdict option").allTextContents(),
    ["priority.all", "verdict.suspect", "verdict.notice", "verdict.normal"].map((key) => t("fr", key)),
  );
  assert.equal(await page.locator("#lf-organ option").first().textContent(), t("fr", "priority.all"));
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

test("byte figures follow the page's language, as its other numbers do", async () => {
  const calm = snapshot("calme");
  const cases = [
    ["en", 900, "1.8 KB/s"],
    ["fr", 900, "1,8 Ko/s"],
    ["de", 900, "1,8 KB/s"],
    ["fr", 200, "400 o/s"],
    ["fr", 786432, "1,5 Mo/s"],
  ];
  await open("calme");
  await page.locator(".tab[data-tab=substrat]").click();
  for (const [lang, bytes, shown] of cases) {
    fake.state.snapshot = { ...calm, reading: { ...calm.reading, net_in_bytes: bytes, net_window_ms: 500 } };
    await page.locator("#lang").selectOption(lang);
    await eventually(() => text("s-netin"), shown);
  }
});

test("every figure follows the page's language, its decimal separator included", async () => {
  const calm = snapshot("calme");
  fake.state.snapshot = {
    ...calm,
    measured_hz: 51.5,
    mesh: { ...calm.mesh, energy_available: 96.5, energy_capacity: 120, energy_used: 0.049, energy_recovered: 1.25, pressure: { load: 0.6, gain: 1 } },
    organs: calm.organs.map((organ) => ({ ...organ, pulse_hz: 4, metabolism: 0.9 })),
    reading: { ...calm.reading, top_processes: [{ pid: 7, name: "outil.exe", cpu: 1.5, memory_mb: 12, is_new: false }] },
  };
  const ids = ["loop-hz", "energy-available", "energy-capacity", "energy-used", "energy-recovered", "energy-load", "energy-gain"];
  const cases = [
    ["en", ["51.5", "96.5", "120", "0.049", "1.250", "0.60", "×1.00"], "4 Hz ×0.90", "1.5"],
    ["fr", ["51,5", "96,5", "120", "0,049", "1,250", "0,60", "×1,00"], "4 Hz ×0,90", "1,5"],
    ["de", ["51,5", "96,5", "120", "0,049", "1,250", "0,60", "×1,00"], "4 Hz ×0,90", "1,5"],
  ];
  fake.state.link = link();
  await page.goto(fake.address);
  await page.locator(".tab[data-tab=substrat]").click();
  for (const [lang, figures, organ, cpu] of cases) {
    await page.locator("#lang").selectOption(lang);
    await eventually(() => Promise.all(ids.map(text)), figures);
    assert.equal(await page.locator("#organs .organ-freq").first().textContent(), organ);
    assert.equal(await page.locator("#proc-body tr").first().locator("td").nth(1).textContent(), cpu);
  }
});

test("a counted text takes the form its language gives the number", async () => {
  const calm = snapshot("calme");
  const counted = (n) => ({
    ...calm,
    familiar_programs: n,
    canaries: n,
    decoys: n === 1 ? 2 : 1,
    recovery: { ...calm.recovery, points: n },
    guard: { ...calm.guard, journal_written: n },
  });
  const cases = [
    ["en", 1, ["1 familiar program known to this computer", "1 witness file and 2 decoys in place", "1 restore point available", "1 line written to the log"]],
    ["en", 2, ["2 familiar programs known to this computer", "2 witness files and 1 decoy in place", "2 restore points available", "2 lines written to the log"]],
    ["fr", 0, ["0 programme familier connu de ce poste", "0 fichier canari et 1 leurre en place", "0 point de restauration disponible", "0 ligne écrite dans le journal"]],
    ["fr", 2, ["2 programmes familiers connus de ce poste", "2 fichiers canaris et 1 leurre en place", "2 points de restauration disponibles", "2 lignes écrites dans le journal"]],
    ["de", 1, ["1 vertrautes Programm ist diesem Computer bekannt", "1 Kanariendatei und 2 Köder ausgelegt", "1 Wiederherstellungspunkt verfügbar", "1 Zeile ins Protokoll geschrieben"]],
  ];
  await open("calme");
  for (const [lang, n, lines] of cases) {
    fake.state.snapshot = counted(n);
    await page.locator("#lang").selectOption(lang);
    await eventually(async () => (await page.locator("#et-lignes li").allTextContents()).slice(1, 5), lines);
  }

  // A count that an event carries as its value.
  fake.state.snapshot = {
    ...calm,
    events: [{ tick: 5, verdict: "suspect", priority: "immediate", organ: "riposte", i18n_key: "event.isolation_cut", i18n_value: "1", trace: [] }],
  };
  await page.locator(".tab[data-tab=substrat]").click();
  for (const [lang, said] of [
    ["en", "Cut from the network (1 firewall rule)"],
    ["fr", "Coupé du réseau (1 règle de pare-feu)"],
    ["de", "Vom Netz getrennt (1 Firewall-Regel)"],
  ]) {
    await page.locator("#lang").selectOption(lang);
    await eventually(() => page.locator("#events .event-text").first().textContent().catch(() => null), said);
  }

  // A report chapter of one line and one finding.
  const fait = { cle: "rapport.fait_inconnu", valeur: "", nombre: 1, verdict: "notice" };
  fake.state.replies.lire_rapport = {
    ok: {
      disponible: true, calme: false, debut: "2026-12-01T08:00:00Z", fin: "2026-12-14T08:00:00Z", duree_secondes: 90000, illisibles: 1, constats: 1,
      chapitres: [{ cle: "", titre: "Fichiers", organes: ["fichiers"], lignes: 1, constats: 1, faits: [fait], montres: 1 }],
    },
  };
  await page.locator(".tab[data-tab=rapport]").click();
  for (const [lang, chapter, unreadable] of [
    ["en", "1 line, 1 finding", "1 line of the log could not be read back."],
    ["fr", "1 ligne, 1 constat", "1 ligne du journal n'a pas pu être relue."],
    ["de", "1 Zeile, 1 Befund", "1 Zeile des Protokolls konnte nicht zurückgelesen werden."],
  ]) {
    await page.locator("#lang").selectOption(lang);
    await eventually(() => page.locator("#rp-chapitres .report-compte").first().textContent().catch(() => null), chapter);
    assert.equal(await text("rp-illisibles"), unreadable);
  }
});

test("snapshot texts holding markup are shown as text", async () => {
  await open("balises");
  // The question's dialog covers the tabs: the substrate tab is opened below it.
  await page.locator(".tab[data-tab=substrat]").dispatchEvent("click");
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

// The style passes that the page's renderer ran in the trace of `events`, by
// what caused each: a main frame (the frame's own lifecycle, once a frame
// whatever its writes), or a reply the page received (a task that carried a
// reply's bytes, or the one in which the page's script took its body). When
// it ran does not tell: a frame still running when the trace stopped is
// recorded as begun, not ended, and is taken to run to the trace's end.
function stylePasses(events) {
  const renderers = new Set(
    events.filter((e) => e.name === "thread_name" && e.args.name === "CrRendererMain").map((e) => e.pid + "/" + e.tid),
  );
  const onRenderer = events.filter((e) => renderers.has(e.pid + "/" + e.tid));
  const traceEnd = Math.max(...onRenderer.map((e) => e.ts + (e.dur ?? 0)));
  const spans = onRenderer
    .filter((e) => e.ph === "X" || e.ph === "B")
    .map((e) => ({ ...e, end: e.ph === "X" ? e.ts + e.dur : traceEnd }));
  const named = (name) => spans.filter((e) => e.name === name);
  const within = (inner, outer) =>
    inner.pid === outer.pid && inner.tid === outer.tid && outer.ts <= inner.ts && inner.end <= outer.end;
  const frames = named("ProxyMain::BeginMainFrame");
  const replyMarks = [
    ...onRenderer.filter((e) => ["ResourceReceiveResponse", "ResourceReceivedData", "ResourceFinish"].includes(e.name)),
    ...named("ResponseBodyLoader::DidFinishLoadingBody"),
  ].map((e) => ({ ...e, end: e.end ?? e.ts }));
  const replyTasks = named("ThreadControllerImpl::RunTask").filter(
    (task) => task.args.src_file?.endsWith("core/fetch/body.cc") || replyMarks.some((m) => within(m, task)),
  );
  const passes = named("UpdateLayoutTree");
  const inFrames = passes.filter((p) => frames.some((f) => within(p, f)));
  const ofReplies = passes.filter((p) => !inFrames.includes(p) && replyTasks.some((t) => within(p, t)));
  return { inFrames: inFrames.length, ofReplies: ofReplies.length, replyTasks: replyTasks.length };
}

test("on the substrate tab the readings' replies compute no style of their own, while the organ filter gains organs", async () => {
  const calm = snapshot("calme");
  const event = (tick, organ) => ({ tick, organ, i18n_key: "event.start", i18n_value: "", trace: [] });
  await open(null);
  fake.state.snapshot = { ...calm, events: [event(100, "fichiers")] };
  await page.locator(".tab[data-tab=substrat]").click();
  await waitForReadings(2);
  fake.state.snapshot = { ...calm, events: [event(200, "processus"), event(100, "fichiers")] };
  await until(async () => (await page.locator("#lf-organ option").count()) === 3);
  assert.equal(await page.locator("#lf-organ").inputValue(), "");

  // The style is computed in the frames, however many the machine gives; a
  // list whose choice the script had set while shown made the browser compute
  // it again as each reply finished loading.
  const browser = page.context().browser();
  await browser.startTracing(page, { categories: ["devtools.timeline", "blink", "cc", "toplevel"] });
  await waitForReadings(15);
  const passes = stylePasses(JSON.parse(await browser.stopTracing()).traceEvents);
  assert.ok(passes.replyTasks >= 15, passes.replyTasks + " tasks of the replies seen for 15 readings");
  assert.ok(passes.inFrames > 0, "no style pass seen in the frames");
  assert.equal(passes.ofReplies, 0, passes.ofReplies + " style passes of the replies, " + passes.inFrames + " in the frames");
});

test("readings that move the figures rewrite their text in place, and each bar slides to its value in its own time", async () => {
  const calm = snapshot("calme");
  await open("calme");
  await page.locator(".tab[data-tab=substrat]").click();
  await waitForReadings(2);
  await page.evaluate(() => {
    window.replaced = [];
    new MutationObserver((records) => {
      for (const r of records) window.replaced.push(r.target.id || r.target.className);
    }).observe(document.body, { subtree: true, childList: true });
    window.slides = new Set();
    document.addEventListener("transitionrun", (e) => {
      if (e.propertyName === "transform") window.slides.add(e.target.id || e.target.className);
    });
  });
  for (let i = 1; i <= 3; i++) {
    fake.state.snapshot = {
      ...calm,
      mesh: { ...calm.mesh, tick: calm.mesh.tick + 4 * i, energy_available: calm.mesh.energy_available / (i + 1) },
      reading: { ...calm.reading, cpu_percent: 20 * i },
    };
    await waitForReadings(1);
  }
  await eventually(() => text("cpu-value"), "60%");
  assert.equal(await text("tick-count"), (calm.mesh.tick + 12).toLocaleString("en"));
  assert.deepEqual(await page.evaluate(() => window.replaced), []);
  assert.deepEqual(await page.evaluate(() => [...window.slides].sort()), ["cpu-fill", "energy-fill"]);
  // The transform slides, which the compositor plays; nothing else moves.
  const slides = await page.evaluate(() =>
    ["#energy-fill", ".role-fill", "#cpu-fill", "#mem-fill", "#regimes .regime-fill", "#hypotheses .regime-fill"].map((selector) => {
      const style = getComputedStyle(document.querySelector(selector));
      const duration = style.transitionDuration.split(", ")[style.transitionProperty.split(", ").indexOf("transform")];
      return selector + " " + duration;
    }),
  );
  assert.deepEqual(slides, [
    "#energy-fill 0.22s",
    ".role-fill 0.26s",
    "#cpu-fill 0.22s",
    "#mem-fill 0.22s",
    "#regimes .regime-fill 0.3s",
    "#hypotheses .regime-fill 0.3s",
  ]);
});

test("a hidden tab's figures are left alone at each reading, and opening the tab shows the last snapshot", async () => {
  const calm = snapshot("calme");
  await open("calme");
  for (const tab of ["substrat", "parefeu", "etat"]) {
    await page.locator(`.tab[data-tab=${tab}]`).click();
    await waitForReadings(1);
  }
  await page.evaluate(() => {
    window.hiddenWrites = [];
    const observer = new MutationObserver((records) => {
      for (const r of records) window.hiddenWrites.push(r.type + " " + (r.target.id || r.target.className || r.target.nodeName));
    });
    for (const id of ["page-substrat", "page-parefeu"])
      observer.observe(document.getElementById(id), { subtree: true, childList: true, attributes: true, characterData: true });
  });
  fake.state.snapshot = {
    ...calm,
    mesh: { ...calm.mesh, tick: calm.mesh.tick + 40, energy_available: calm.mesh.energy_available / 2 },
    reading: { ...calm.reading, cpu_percent: 77 },
    organs: calm.organs.map((o) => ({ ...o, pulses: o.pulses + 9 })),
    isolation: { ...calm.isolation, state: "isolated" },
  };
  await eventually(() => text("tick-count"), (calm.mesh.tick + 40).toLocaleString("en"));
  await waitForReadings(3);
  assert.deepEqual(await page.evaluate(() => window.hiddenWrites), []);

  await page.locator(".tab[data-tab=substrat]").click();
  assert.equal(await text("cpu-value"), "77%");
  assert.equal(await text("energy-available"), Number(calm.mesh.energy_available / 2).toFixed(1));
  await page.locator(".tab[data-tab=parefeu]").click();
  assert.equal(await text("fw-link"), t("en", "fw.cut"));
  assert.equal(await page.locator("#fw-restore").isDisabled(), false);
});

test("a moving figure's box is as wide as its text, as the text grows and shrinks", async () => {
  const calm = snapshot("calme");
  await open("calme");
  await page.locator(".tab[data-tab=substrat]").click();
  for (const [tick, cpu, pulses] of [
    [4, 5, 7],
    [123456789, 100, 98765432],
    [8, 7, 8],
  ]) {
    fake.state.snapshot = {
      ...calm,
      mesh: { ...calm.mesh, tick },
      reading: { ...calm.reading, cpu_percent: cpu },
      organs: calm.organs.map((o) => ({ ...o, pulses })),
    };
    await eventually(() => text("tick-count"), tick.toLocaleString("en"));
    const misfits = await page.evaluate(() =>
      [...document.querySelectorAll(".figure")]
        .filter((box) => box.getClientRects().length > 0)
        .map((box) => {
          const range = document.createRange();
          range.selectNodeContents(box);
          return [box.textContent, box.getBoundingClientRect().width, range.getBoundingClientRect().width];
        })
        .filter(([, boxWidth, textWidth]) => Math.abs(boxWidth - textWidth) > 1),
    );
    assert.deepEqual(misfits, [], "tick " + tick);
  }
});

test("the close question: hide and remember, then the cross hides at once", async () => {
  await open("calme");
  assert.ok(fake.pushEvent("quorv://fermeture", null) > 0);
  await appears("#close");
  await page.locator("#close-remember").check();
  await page.locator("#close-hide").click();
  assert.equal(await visible("close"), false);
  await eventually(() => fake.sent("reduire_en_icone").length, 1);
  assert.equal(await page.evaluate(() => localStorage.getItem("quorv.close")), "reduire");

  await page.locator("#wc-close").click();
  assert.equal(await visible("close"), false);
  await eventually(() => fake.sent("reduire_en_icone").length, 2);
});

// The page's clock held: its 10 s wait for a silent guard never runs out
// behind a slow test's back.
test("stopping waits for the guard to fall silent, then quits", () =>
  withClock(async () => {
    await open("calme");
    await page.locator("#wc-close").click();
    await page.locator("#close-stop").click();
    assert.equal(await text("close-issue"), t("en", "close.stopping"));
    await eventually(() => fake.sent("arreter_substrat").length, 1);
    await waitForReadings(3);
    assert.equal(fake.sent("quitter_application").length, 0);
    fake.state.link = link({ up: false, stale: true });
    await until(() => fake.sent("quitter_application").length === 1);
    assert.equal(await text("close-issue"), t("en", "close.stopping"));
  }));

test("a stop that reaches no console says so in the page's language and gives the buttons back", async (t_) => {
  const cases = [
    { name: "refused by a new run of the console", lang: "en", reason: "bridge.refused", fail: () => fake.restart() },
    { name: "no answer", lang: "fr", reason: "link.console", fail: () => (fake.state.silent = true) },
  ];
  for (const c of cases) {
    await t_.test(c.name, async () => {
      fake.reset();
      await page.goto("about:blank");
      await open("calme");
      await page.locator("#lang").selectOption(c.lang);
      await page.locator("#wc-close").click();
      c.fail();
      await page.locator("#close-stop").click();
      await eventually(() => text("close-issue"), t(c.lang, "close.stop_unsent") + " " + t(c.lang, c.reason));
      for (const id of ["close-hide", "close-stop", "close-cancel"])
        assert.equal(await page.locator("#" + id).isDisabled(), false, id);
      await page.locator("#close-cancel").click();
      assert.equal(await visible("close"), false);
      await leavePage();
      fake.state.refused.length = 0;
      const caused = ["403", "bridge refused", "net::ERR_", "lecture de l'etat impossible"];
      forgetProblems((p) => caused.some((cause) => p.includes(cause)));
    });
  }
});

test("a password counts 8 to 128 code points", async () => {
  await open("calme");
  const lengths = await page.evaluate(() =>
    ["1234567", "12345678", "x".repeat(128), "x".repeat(129), "abcdef\u{1F512}", "abcdefg\u{1F512}"].map(longueurMdp),
  );
  assert.deepEqual(lengths, [false, true, true, false, false, true]);
});

test("the exceptions lock: length, confirmation and the guard's outcome", () =>
  withClock(async () => {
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
    await eventually(() => fake.sent("regler_verrou"), [{ ancien: null, nouveau: "abcdefg\u{1F512}" }]);
    assert.equal(await page.locator("#vr-nouveau").inputValue(), "");

    fake.state.snapshot = { ...calm, verrou: { ...calm.verrou, protege: true, issues: calm.verrou.issues + 1 } };
    await waitForReadings(2);
    assert.equal(await text("vr-issue"), t("en", "lock.ok_set"));
    assert.equal(await text("vr-etat-texte"), t("en", "lock.state_on"));
    assert.equal(await visible("vr-gestion"), true);
    assert.equal(await page.locator("#vr-nouveau").isDisabled(), true);
  }));

// A request whose outcome did not come in time may still be in the guard's
// queue: until the count of outcomes moves or the guard starts again, the
// page sends no other one, and a late outcome is never told as the next one's.
test("a lock outcome that comes late is never shown as the next request's", async (t_) => {
  const calm = snapshot("calme");
  const lockState = (verrou, overrides = {}) => ({ ...calm, ...overrides, verrou: { ...calm.verrou, ...verrou } });
  // The lock panel: set a first password; once set, a change with a current password.
  const panel = {
    command: "regler_verrou",
    lock: false,
    open: () => page.locator(".tab[data-tab=parametres]").click(),
    async ask(password) {
      if (!(await page.locator("#vr-poser").isDisabled())) {
        await page.locator("#vr-nouveau").fill(password);
        await page.locator("#vr-confirme").fill(password);
        await page.locator("#vr-poser").click();
        return;
      }
      if (await visible("vr-gestion")) await page.locator("#vr-changer").click();
      await page.locator("#vr-ancien").fill(password);
      await page.locator("#vr-nouveau2").fill("troisieme");
      await page.locator("#vr-confirme2").fill("troisieme");
      await page.locator("#vr-valider").click();
    },
    said: () => text("vr-issue"),
  };
  // A program allowed with the lock's password, in the password box.
  const exception = {
    command: "excepter_programme",
    lock: true,
    async open() {
      fake.state.replies.lister_programmes = ok([{ pid: 31, nom: "outil.exe" }]);
      await page.locator(".tab[data-tab=parametres]").click();
      await until(async () => (await page.locator("#cs-programme option").count()) === 1);
      await page.locator("#cs-ajouter").click();
      await appears("#mdp");
    },
    async ask(password) {
      await page.locator("#mdp-champ").fill(password);
      await page.locator("#mdp-ok").click();
    },
    said: () => text("mdp-erreur"),
  };
  const cases = [
    { name: "the lock panel, the late outcome comes", lang: "en", road: panel, late: "outcome" },
    { name: "a program exception, the late outcome comes", lang: "fr", road: exception, late: "outcome" },
    { name: "the lock panel, the guard starts again", lang: "en", road: panel, late: "new run" },
  ];
  for (const c of cases) {
    await t_.test(c.name, () =>
      withClock(async () => {
        fake.reset();
        const road = c.road;
        const tr = (key, ...values) => t(c.lang, key, ...values);
        let issues = 0;
        fake.state.snapshot = lockState({ protege: road.lock, issues });
        fake.state.link = link();
        await page.goto(fake.address);
        await waitForReadings(2);
        await page.locator("#lang").selectOption(c.lang);
        await road.open();

        await road.ask("premier1");
        await until(() => fake.sent(road.command).length === 1);
        assert.equal(await road.said(), tr("lock.checking"));
        await page.clock.fastForward(20000);
        await eventually(road.said, tr("lock.timeout"));

        // The first request still waits in the guard: a second one is not sent.
        await road.ask("second12");
        await until(async () => (await road.said()) !== tr("lock.timeout"));
        if (c.late === "outcome") {
          // The first request's outcome comes: it is told as no other's.
          issues += 1;
          fake.state.snapshot = lockState({ protege: true, issues, derniere: "ok" });
          await waitForReadings(2);
        }
        assert.equal(await road.said(), tr("lock.busy"));
        assert.equal(await visible(road === exception ? "mdp" : "vr"), true);
        assert.equal(fake.sent(road.command).length, 1);
        if (c.late === "new run") {
          // A new run of the guard, its count where the old one's was: nothing is owed any more.
          fake.state.snapshot = lockState({ protege: road.lock, issues }, { uptime_seconds: 4 });
          await waitForReadings(2);
        }

        // The next request is sent, and its own outcome is the one told.
        await road.ask("second12");
        await until(() => fake.sent(road.command).length === 2);
        assert.equal(await road.said(), tr("lock.checking"));
        issues += 1;
        const own = c.late === "outcome" ? "refuse" : "ok";
        fake.state.snapshot = lockState({ protege: true, issues, derniere: own });
        await eventually(road.said, tr(own === "ok" ? "lock.ok_set" : "lock.wrong"));
      }),
    );
  }
});

test("a lock request cut short by another still owes its outcome, which is not told as the other's", () =>
  withClock(async () => {
    const calm = snapshot("calme");
    const question = snapshot("question");
    const locked = (base, verrou) => ({ ...base, verrou: { ...calm.verrou, protege: true, ...verrou } });
    await open("calme");
    fake.state.snapshot = locked(calm, { issues: 0 });
    await waitForReadings(2);
    await page.locator(".tab[data-tab=parametres]").click();
    await page.locator("#vr-changer").click();
    await page.locator("#vr-ancien").fill("premier1");
    await page.locator("#vr-nouveau2").fill("troisieme");
    await page.locator("#vr-confirme2").fill("troisieme");
    await page.locator("#vr-valider").click();
    await until(() => fake.sent("regler_verrou").length === 1);

    // A question comes while the change waits, and is answered with the password.
    fake.state.snapshot = locked(question, { issues: 0 });
    await appears("#ask");
    await page.locator("#ask-mdp").fill("second12");
    await page.locator("#ask-yes").click();
    await until(async () => (await text("ask-mdp-erreur")) !== "");
    assert.equal(await text("vr-issue"), t("en", "lock.busy"));
    // The change's outcome comes: it is the answer's neither before it was sent nor after.
    fake.state.snapshot = locked(question, { issues: 1, derniere: "refuse" });
    await waitForReadings(2);
    assert.equal(await text("ask-mdp-erreur"), t("en", "lock.busy"));
    assert.deepEqual(fake.sent("repondre"), []);

    await page.locator("#ask-mdp").fill("second12");
    await page.locator("#ask-yes").click();
    await until(() => fake.sent("repondre").length === 1);
    fake.state.snapshot = locked(question, { issues: 2, derniere: "ok" });
    await eventually(() => visible("ask"), false);
  }));

test("a lock request the console rejects owes no outcome: the next one is sent, and told its own", () =>
  withClock(async () => {
    await open("question");
    await page.locator("#lang").selectOption("de");
    fake.state.replies.repondre = { err: "Command repondre refused" };
    await page.locator("#ask-mdp").fill("premier1");
    await page.locator("#ask-yes").click();
    await eventually(() => text("ask-mdp-erreur"), t("de", "lock.timeout"));

    delete fake.state.replies.repondre;
    await page.locator("#ask-mdp").fill("second12");
    await page.locator("#ask-yes").click();
    await until(() => fake.sent("repondre").length === 2);
    fake.state.snapshot = snapshot("question_refusee");
    await eventually(() => text("ask-mdp-erreur"), t("de", "lock.wrong") + " " + t("de", "lock.wait", 30));
  }));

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

// ---------------------------------------------------------------- journal, report and update pages

const ok = (value) => ({ ok: value });

function summary(overrides) {
  return {
    disponible: true,
    repertoire: "C:\\ProgramData\\Quorvane\\journal",
    fichiers: [],
    octets: 0,
    entrees: 0,
    illisibles: 0,
    debut: "",
    fin: "",
    duree_secondes: 0,
    sessions: 0,
    session_secondes: 0,
    programmes_observes: null,
    normal: 0,
    notice: 0,
    suspect: 0,
    organes: [],
    gels: {},
    accords: {},
    ...overrides,
  };
}

test("the proof tab: an empty journal has no period, a broken seal names its line", async () => {
  fake.state.replies.lire_preuve = ok(summary({}));
  await open("calme");
  await page.locator(".tab[data-tab=preuve]").click();
  await until(async () => (await text("pr-source")) !== "");
  assert.equal(await text("pr-periode"), "--");
  assert.equal(await text("pr-programmes"), t("en", "proof.baseline_none"));
  assert.equal(fake.sent("lire_mitre").length, 1);

  fake.state.replies.lire_preuve = ok(
    summary({
      entrees: 1300,
      octets: 2048,
      debut: "2026-12-01T08:00:00Z",
      fin: "2026-12-14T08:00:00Z",
      fichiers: [
        { nom: "journal-1.jsonl", octets: 1024, entrees: 1300, sceau: "rompue", sceau_ligne: 42 },
        { nom: "journal-2.jsonl", octets: 1024, entrees: 0, sceau: "vide", sceau_ligne: 0 },
      ],
      organes: [{ organe: "organe_inconnu", normal: 3, notice: 0, suspect: 1 }],
    }),
  );
  await page.locator("#pr-relire").click();
  await until(async () => (await text("pr-entrees")) === "1,300");
  assert.notEqual(await text("pr-periode"), "--");
  assert.equal(await text("pr-octets"), "2 KB · " + t("en", "proof.files.other", "2"));
  const seals = page.locator("#pr-fichiers .preuve-sceau");
  assert.equal(await seals.nth(0).textContent(), t("en", "proof.seal_broken", "42"));
  assert.equal(await seals.nth(0).getAttribute("class"), "preuve-sceau rompue");
  assert.equal(await seals.nth(1).textContent(), t("en", "proof.seal_vide"));
  assert.equal(await page.locator("#pr-organes tbody td").first().textContent(), "organe_inconnu");
  // The coverage table is read once for the page's life.
  assert.equal(fake.sent("lire_mitre").length, 1);
});

test("a journal tab says there is no journal only when a reply said so, and shows no figures before the first one", async () => {
  const tabs = [
    { tab: "preuve", command: "lire_preuve", prefix: "pr", figures: ["pr-bloc", "pr-entrees", "pr-a-retenus"] },
    { tab: "rapport", command: "lire_rapport", prefix: "rp", figures: ["rp-bloc", "rp-chapitres-bloc"] },
  ];
  const releases = tabs.map((c) => {
    fake.state.replies[c.command] = ok({ disponible: false });
    return fake.hold(c.command, 1);
  });
  try {
    await open("calme");
    for (const [i, c] of tabs.entries()) {
      await page.locator(`.tab[data-tab=${c.tab}]`).click();
      await until(async () => fake.state.held[c.command] === 1);
      const said = async () => Promise.all([c.prefix + "-absent", c.prefix + "-echec", ...c.figures].map(visible));
      const nothing = [false, false, ...c.figures.map(() => false)];
      assert.deepEqual(await said(), nothing, c.tab + ": the reading has not answered yet");
      // A language switch paints the tabs again from what was read: nothing yet.
      await page.locator("#lang").selectOption("fr");
      assert.deepEqual(await said(), nothing, c.tab + " after a language switch");
      await page.locator("#lang").selectOption("en");
      releases[i]();
      await eventually(said, [true, false, ...c.figures.map(() => false)]);
      assert.equal(await text(c.prefix + "-absent"), t("en", c.prefix === "pr" ? "proof.none" : "report.none"));
    }
  } finally {
    for (const release of releases) release();
  }
});

test("every reason the console gives for a journal reading it cannot make is said in each of the page's languages", async () => {
  // The reasons as the console writes them, from its own sources.
  const reasons = ["journal/journal_folder.hpp", "app/quorv-app/shell/console_services.hpp"].flatMap((file) =>
    [...readFileSync(path.join(root, file), "utf8").matchAll(/std::string_view k\w+ = "([^"]+)";/g)].map((m) => m[1]),
  );
  assert.ok(reasons.length >= 5, JSON.stringify(reasons));
  await open("calme");
  const keys = await page.evaluate(() => LECTURE_RAISONS);
  const languages = await page.locator("#lang option").evaluateAll((all) => all.map((o) => o.value));
  const missing = [];
  for (const reason of reasons)
    for (const l of languages)
      if (!Object.hasOwn(keys, reason) || t(l, keys[reason]).startsWith("[")) missing.push(l + ": " + reason);
  assert.deepEqual(missing, []);
});

test("a report chapter shows what the console chose to show first, and says what was not sent", async () => {
  const faits = Array.from({ length: 12 }, (_, i) => ({ cle: "rapport.fait_inconnu", valeur: String(i), nombre: 1, verdict: "notice" }));
  const cases = [
    { name: "12 findings, all sent", montres: 5, constats: 12, shown: 5, more: null },
    { name: "19 findings, 12 sent", montres: 5, constats: 19, shown: 5, more: t("en", "report.more.other", "7") },
    { name: "without a shown count", montres: undefined, constats: 12, shown: 5, more: null },
  ];
  await open("calme");
  for (const c of cases) {
    fake.state.replies.lire_rapport = ok({
      disponible: true,
      calme: false,
      debut: "2026-12-01T08:00:00Z",
      fin: "2026-12-14T08:00:00Z",
      duree_secondes: 90000,
      illisibles: 0,
      constats: c.constats,
      chapitres: [{ cle: "", titre: "Fichiers", organes: ["fichiers"], lignes: 40, constats: c.constats, faits, montres: c.montres }],
    });
    const asked = fake.sent("lire_rapport").length;
    await page.locator(".tab[data-tab=etat]").click();
    await page.locator(".tab[data-tab=rapport]").click();
    await until(async () => fake.sent("lire_rapport").length > asked && !(await page.locator("#rp-7").isDisabled()));
    const span = t("en", "report.dur_days", "1") + " " + t("en", "report.dur_hours", "1");
    const [from, to] = await page.evaluate(() => [fmtInstant("2026-12-01T08:00:00Z"), fmtInstant("2026-12-14T08:00:00Z")]);
    assert.equal(await text("rp-periode"), t("en", "report.period", from, to).replace("{2}", span));
    const chapter = page.locator("#rp-chapitres .report-item");
    assert.equal(await chapter.locator(".report-fait:visible").count(), c.shown);
    assert.equal(await chapter.locator(".report-fait").first().locator(".report-fois").textContent(), t("en", "report.times", "1"));
    const more = chapter.locator(".report-suite");
    assert.equal(await more.textContent(), t("en", "report.show_more", "7"));
    assert.deepEqual(await chapter.locator(".report-etat.dim").allTextContents(), c.more ? [c.more] : []);
    await more.click();
    assert.equal(await chapter.locator(".report-fait:visible").count(), 12);
    assert.equal(await more.textContent(), t("en", "report.show_less"));
  }
  assert.deepEqual(fake.sent("lire_rapport").at(-1), { jours: 7 });
  // A language switch writes the kept report again, in the new language.
  await page.locator("#lang").selectOption("fr");
  assert.equal(await text("rp-lead"), t("fr", "report.open"));
  assert.equal(await page.locator("#rp-chapitres .report-suite").textContent(), t("fr", "report.show_more", "7"));
});

test("the report shows the answer to the window its buttons name, whichever reading answers last", async () => {
  // A report of a hundred lines a day, so that each window's report is told by its line count.
  fake.state.replies.lire_rapport = (args) => ok({ disponible: true, calme: true, lignes: 100 * args.jours, chapitres: [] });
  const release = fake.hold("lire_rapport", 1);
  try {
    await open("calme");
    await page.locator(".tab[data-tab=rapport]").click();
    await until(async () => fake.state.held.lire_rapport === 1);
    // Leaving the tab and coming back while the first reading runs.
    await page.locator(".tab[data-tab=etat]").click();
    await page.locator(".tab[data-tab=rapport]").click();
    await waitForReadings(2);
    // "30 days" is pressed as soon as the page lets it be: at once when the
    // buttons are free, or once the reading under way has answered.
    const pressed = page.locator("#rp-30").click();
    await until(async () => fake.sent("lire_rapport").some((a) => a.jours === 30) || (await page.locator("#rp-30").isDisabled()));
    release();
    await pressed;
    await until(async () => fake.sent("lire_rapport").some((a) => a.jours === 30) && fake.state.held.lire_rapport === 0);
    await until(async () => !(await page.locator("#rp-30").isDisabled()));
    await waitForReadings(2);
  } finally {
    release();
  }
  const chosen = await page.locator("#rp-7, #rp-1, #rp-30").evaluateAll((all) => all.filter((b) => b.classList.contains("choisi")).map((b) => b.id));
  assert.deepEqual([chosen, await text("rp-lignes")], [["rp-30"], "3,000"]);
  // Coming back while the first reading ran sent no second one.
  assert.deepEqual(fake.sent("lire_rapport"), [{ jours: 7 }, { jours: 30 }]);
});

test("a report window chosen shows nothing of the window shown before until its own reply comes", async () => {
  // A report of a hundred lines a day; the one-day reading fails.
  fake.state.replies.lire_rapport = (args) =>
    args.jours === 1 ? { err: "trop de lectures du journal en attente" } : ok({ disponible: true, calme: true, lignes: 100 * args.jours, chapitres: [] });
  const cases = [
    { name: "a report shown", from: 7, shown: "rp-bloc", to: 30, lines: "3,000" },
    { name: "a failed reading shown", from: 1, shown: "rp-echec", to: 7, lines: "700" },
  ];
  const idle = async () => !(await page.locator("#rp-7").isDisabled());
  const said = async () => ({
    chosen: await page.locator("#rp-7, #rp-1, #rp-30").evaluateAll((all) => all.filter((b) => b.classList.contains("choisi")).map((b) => b.id)),
    shown: await page.locator("#rp-bloc, #rp-chapitres-bloc, #rp-absent, #rp-echec").evaluateAll((all) => all.filter((e) => !e.hidden).map((e) => e.id)),
  });
  await open("calme");
  await page.locator(".tab[data-tab=rapport]").click();
  await until(idle);
  for (const c of cases) {
    await page.locator("#rp-" + c.from).click();
    await until(async () => (await idle()) && (await visible(c.shown)));
    const release = fake.hold("lire_rapport", 1);
    try {
      await page.locator("#rp-" + c.to).click();
      await until(async () => fake.state.held.lire_rapport === 1);
      assert.deepEqual(await said(), { chosen: ["rp-" + c.to], shown: [] }, c.name);
      // A language switch meanwhile paints nothing of the earlier window back.
      await page.locator("#lang").selectOption("fr");
      assert.deepEqual(await said(), { chosen: ["rp-" + c.to], shown: [] }, c.name + ", after a language switch");
      await page.locator("#lang").selectOption("en");
    } finally {
      release();
    }
    await eventually(async () => [await visible("rp-bloc"), await text("rp-lignes")], [true, c.lines]);
  }
});

test("visits to the proof tab while its reading runs send no other, and the state's readings go on", async () => {
  fake.state.replies.lire_preuve = ok(summary({ entrees: 5 }));
  fake.state.replies.lire_mitre = ok({ correspondances: 0, techniques: 0, lignes: [], sans_technique: [] });
  const release = fake.hold("lire_preuve");
  // The page's own calls, counted as it makes them: those the browser holds for
  // want of a connection never reach the console.
  const counting = await page.addInitScript(() => {
    window.quorvCalls = [];
    const fetched = window.fetch;
    window.fetch = (url, options) => {
      if (options && typeof options.body === "string") window.quorvCalls.push(JSON.parse(options.body).cmd);
      return fetched(url, options);
    };
  });
  try {
    await open("calme");
    for (let visit = 0; visit < 6; ++visit) {
      await page.locator(".tab[data-tab=preuve]").click();
      await page.locator(".tab[data-tab=etat]").click();
    }
    const sent = await page.evaluate(() => window.quorvCalls.filter((c) => c === "lire_preuve").length);
    assert.equal(sent, 1);
    // Of the browser's six connections to the console, the event stream and
    // the reading held leave four to the state's readings.
    await waitForReadings(10);
    assert.equal(await visible("link-banner"), false);
    await page.locator(".tab[data-tab=preuve]").click();
    release();
    await until(async () => (await text("pr-entrees")) === "5");
    assert.equal(fake.sent("lire_preuve").length, 1);
  } finally {
    release();
    await counting.dispose();
  }
});

test("a journal reading refused or cut says why, in the page's language, and leaves no earlier figures shown", async (t_) => {
  const failures = [
    { name: "refused", reply: { err: "trop de lectures du journal en attente" }, why: (l) => t(l, "logread.busy") },
    { name: "cut by the console's end", reply: cut, why: (l) => t(l, "logread.cut") },
    { name: "any other failure", reply: { err: "le journal ne peut pas etre lu" }, why: () => "le journal ne peut pas etre lu" },
    {
      name: "a journal folder that is a link",
      reply: { err: "le dossier du journal est un lien ou une jonction" },
      why: (l) => t(l, "logread.folder_link"),
    },
  ];
  const tabs = [
    {
      tab: "preuve",
      command: "lire_preuve",
      good: ok(summary({ entrees: 1300 })),
      figure: "pr-entrees",
      shown: "1,300",
      figures: ["pr-entrees", "pr-normal", "pr-g-poses", "pr-a-retenus"],
      again: "pr-relire",
      prefix: "pr",
    },
    {
      tab: "rapport",
      command: "lire_rapport",
      good: ok({ disponible: true, calme: true, lignes: 700, chapitres: [] }),
      figure: "rp-lignes",
      shown: "700",
      figures: ["rp-lignes", "rp-chapitres-bloc"],
      again: "rp-7",
      prefix: "rp",
    },
  ];
  for (const tab of tabs)
    for (const failure of failures)
      await t_.test(tab.tab + ", " + failure.name, async () => {
        fake.reset();
        await page.goto("about:blank");
        fake.state.replies[tab.command] = tab.good;
        await open("calme");
        await page.locator(`.tab[data-tab=${tab.tab}]`).click();
        await until(async () => (await text(tab.figure)) === tab.shown && !(await page.locator("#" + tab.again).isDisabled()));

        fake.state.replies[tab.command] = failure.reply;
        const asked = fake.sent(tab.command).length;
        await page.locator("#" + tab.again).click();
        await until(async () => fake.sent(tab.command).length > asked && !(await page.locator("#" + tab.again).isDisabled()));
        assert.equal(await visible(tab.prefix + "-absent"), false, "the journal is there");
        for (const id of tab.figures) assert.equal(await visible(id), false, id + ": the earlier figures are not the journal's now");
        assert.equal(await visible(tab.prefix + "-echec"), true);
        assert.equal(await text(tab.prefix + "-echec"), t("en", "logread.failed", failure.why("en")));
        await page.locator("#lang").selectOption("fr");
        assert.equal(await text(tab.prefix + "-echec"), t("fr", "logread.failed", failure.why("fr")));
        await page.locator("#lang").selectOption("en");

        fake.state.replies[tab.command] = tab.good;
        await page.locator("#" + tab.again).click();
        await until(async () => await visible(tab.figure));
        assert.equal(await visible(tab.prefix + "-echec"), false);
        forgetProblems((p) => p.includes("net::ERR_"));
      });
});

test("the update page: the lead and the install button follow the server's answer", async () => {
  const cases = [
    { etat: "refuse", lead: t("en", "update.lead_refused"), className: "maj-lead crit", install: false },
    { etat: "trop_ancienne", lead: t("en", "update.lead_too_old", "v2.0.0"), className: "maj-lead warn", install: true },
    { etat: "injoignable", lead: t("en", "update.lead_offline"), className: "maj-lead warn", install: false },
  ];
  await open("calme");
  await page.locator(".tab[data-tab=maj]").click();
  for (const c of cases) {
    fake.state.replies.regarder_maj = ok({ etat: c.etat, proposee: c.etat === "injoignable" ? "" : "2.0.0", octets: 3145728, notes: "" });
    await page.locator("#maj-regarder").click();
    await until(async () => !(await page.locator("#maj-regarder").isDisabled()));
    assert.equal(await text("maj-lead"), c.lead);
    assert.equal(await page.locator("#maj-lead").getAttribute("class"), c.className);
    assert.equal(await visible("maj-installer"), c.install);
  }
  assert.equal(fake.sent("installer_maj").length, 0);
});

// ---------------------------------------------------------------- substrate drawing and event journal

test("the drawing: node 0 on the x axis, no image while its tab is closed, one per reading, a link with a missing end left out", async () => {
  const calm = snapshot("calme");
  const node = (id) => ({ id, role: "memory", state: "active", activation: 0.5, protected: false, hex_bound: false });
  fake.state.replies = {};
  await open(null);
  fake.state.snapshot = {
    ...calm,
    nodes: [node(0), node(1), node(2)],
    links: [
      { from: 0, to: 1, kind: "support", weight: 0.5 },
      { from: 2, to: 99, kind: "support", weight: 0.5 },
    ],
  };
  await waitForReadings(2);
  const p0 = await page.evaluate(() => normalizedOf({ id: 0, role: "memory" }));
  assert.deepEqual(p0, { nx: 0.4 * 0.78, ny: 0, phase: 0 });

  // The status tab is open: the surface is hidden and the readings draw nothing.
  await page.evaluate(() => {
    const ctx = document.getElementById("substrate").getContext("2d");
    window.drawn = { images: 0, lines: 0 };
    const clear = ctx.clearRect.bind(ctx);
    const lineTo = ctx.lineTo.bind(ctx);
    ctx.clearRect = (...a) => (window.drawn.images++, clear(...a));
    ctx.lineTo = (...a) => (window.drawn.lines++, lineTo(...a));
  });
  await waitForReadings(3);
  assert.equal(await page.evaluate(() => window.drawn.images), 0);

  await page.locator(".tab[data-tab=substrat]").click();
  await until(() => page.evaluate(() => window.drawn.images > 1));
  assert.ok((await page.evaluate(() => document.getElementById("substrate").width)) > 1);
  // Each image: one line per drawn link, five for the core's hexagon.
  const { lines, images } = await page.evaluate(() => window.drawn);
  assert.equal(lines, images * (1 + 5));

  // The drawing follows the readings: no more images than snapshots the page
  // has read meanwhile (one more for a snapshot read before, still on its way
  // to the screen). The readings asked for are no measure: on a busy machine
  // several are on their way at once.
  const imagesBefore = await page.evaluate(() => {
    window.snapshotsRead = 0;
    const renderOne = window.render;
    window.render = (f) => (window.snapshotsRead++, renderOne(f));
    return window.drawn.images;
  });
  await waitForReadings(8);
  const [imagesAfter, read] = await page.evaluate(() => [window.drawn.images, window.snapshotsRead]);
  assert.ok(imagesAfter > imagesBefore);
  assert.ok(imagesAfter - imagesBefore <= read + 1, `${imagesAfter - imagesBefore} images for ${read} snapshots`);
});

test("an organ's dot beats once, 380 ms, each time its pulses grow on the substrate tab, and never behind another tab", async () => {
  const calm = snapshot("calme");
  await open("calme");
  const beats = () =>
    page.evaluate(() =>
      document
        .getAnimations()
        .filter((a) => a.effect.target.classList.contains("organ-dot"))
        .map((a) => {
          const { duration, iterations, easing } = a.effect.getTiming();
          return { duration, iterations, easing };
        }),
    );
  // Only the first organ's pulses grow.
  const pulse = () => {
    const [first, ...rest] = fake.state.snapshot.organs;
    fake.state.snapshot = { ...fake.state.snapshot, organs: [{ ...first, pulses: first.pulses + 1 }, ...rest] };
  };
  assert.ok(calm.organs.length > 1);
  for (let i = 0; i < 3; i++) {
    pulse();
    await waitForReadings(1);
  }
  assert.deepEqual(await beats(), []);

  await page.locator(".tab[data-tab=substrat]").click();
  await waitForReadings(1);
  // Pulses at every reading: one beat at a time, started over at each. The
  // page's animations stand still meanwhile, so that a beat never ends before
  // it is seen, however slow the machine.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Animation.setPlaybackRate", { playbackRate: 0 });
  for (let i = 0; i < 3; i++) {
    pulse();
    await waitForReadings(1);
    assert.deepEqual(await beats(), [{ duration: 380, iterations: 1, easing: "ease-out" }]);
  }
  await cdp.send("Animation.setPlaybackRate", { playbackRate: 1 });
  await cdp.detach();
  // Pulses that stop: the beat ends.
  await until(async () => (await beats()).length === 0);

  await page.locator(".tab[data-tab=etat]").click();
  for (let i = 0; i < 3; i++) {
    pulse();
    await waitForReadings(1);
    assert.deepEqual(await beats(), []);
  }
});

test("the event journal: provenance, replay with its gaps, and the filters", async () => {
  const calm = snapshot("calme");
  const step = (tick, evidence, organ) => ({ tick, evidence, organ, i18n_key: "event.start", i18n_value: "" });
  const events = [
    {
      tick: 300,
      verdict: "suspect",
      priority: "immediate",
      organ: "fichiers",
      i18n_key: "event.start",
      i18n_value: "",
      trace: [step(100, "observed", "fichiers"), step(190, "observed", "processus"), step(150, "inferred", "hypothese")],
    },
    { tick: 200, verdict: "notice", organ: "organe_neuf", i18n_key: "event.start", i18n_value: "", trace: [step(200, "inferred", "x")] },
    { tick: 100, organ: "fichiers", i18n_key: "event.start", i18n_value: "", trace: [step(90, "observed", "fichiers")] },
  ];
  await open(null);
  fake.state.snapshot = { ...calm, events };
  await page.locator(".tab[data-tab=substrat]").click();
  await waitForReadings(2);
  const items = page.locator("#events .event");
  assert.equal(await items.count(), 3);
  assert.equal(await text("lf-count"), "");
  assert.equal(await items.nth(0).locator(".event-prov").textContent(), t("en", "prov.many", "2"));
  assert.equal(await items.nth(1).locator(".event-prov").count(), 0);
  assert.equal(await items.nth(2).locator(".event-prov").textContent(), t("en", "prov.one"));
  assert.equal(await items.nth(1).locator(".trace-toggle").count(), 0);

  await items.nth(0).locator(".trace-toggle").click();
  // Ticks going backwards make no gap line.
  assert.deepEqual(await items.nth(0).locator(".trace-gap:visible").allTextContents(), [t("en", "trace.gap.other", "90") + " (1.5 s)"]);

  assert.deepEqual(await page.locator("#lf-organ option").allTextContents(), [
    t("en", "priority.all"),
    t("en", "organ.fichiers"),
    "organe_neuf",
  ]);
  await page.locator("#lf-priority").selectOption("pour_memoire");
  assert.equal(await items.count(), 2);
  assert.equal(await text("lf-count"), t("en", "log.filter_count.other", "2"));
  await page.locator("#lf-verdict").selectOption("suspect");
  assert.equal(await page.locator("#events .events-empty").textContent(), t("en", "log.filter_none"));
  assert.equal(await text("lf-count"), t("en", "log.filter_count.other", "0"));
});

// ---------------------------------------------------------------- settings panels

test("the distress shortcut is captured from the physical keys and sent only on apply", async () => {
  const cases = [
    { keys: "Control+Shift+A", shows: "Ctrl + Shift + A", combo: { modifiers: 6, vk: 0x41 } },
    { keys: "Alt+A", shows: t("en", "distress.err_modifiers"), combo: null },
    { keys: "Control+Alt+Enter", shows: t("en", "distress.err_key"), combo: null },
    { keys: "Control+Alt+F12", shows: "Ctrl + Alt + F12", combo: { modifiers: 3, vk: 0x7b } },
  ];
  await open("calme");
  await page.locator(".tab[data-tab=parametres]").click();
  for (const c of cases) {
    fake.state.calls.length = 0;
    await page.locator("#dt-capture").click();
    assert.equal(await text("dt-capture"), t("en", "distress.listening"));
    await page.keyboard.press(c.keys);
    assert.equal(await text("dt-capture"), c.shows);
    assert.equal(await page.locator("#dt-capture").evaluate((b) => b.classList.contains("invalid")), c.combo === null);
    assert.equal(await page.locator("#dt-apply").isDisabled(), c.combo === null);
    assert.deepEqual(fake.sent("regler_detresse"), []);
    if (!c.combo) continue;
    await page.locator("#dt-apply").click();
    await until(() => fake.sent("regler_detresse").length === 1);
    assert.deepEqual(fake.sent("regler_detresse"), [c.combo]);
    assert.equal(await text("dt-capture"), t("en", "distress.press"));
  }
});

test("the program list never offers a command interpreter, and keeps the chosen program", async () => {
  fake.state.replies.lister_programmes = ok([
    { pid: 10, nom: "cmd.exe" },
    { pid: 11, nom: "CMD.EXE" },
    { pid: 12, nom: "notepad.exe" },
    { pid: 13, nom: "zed.exe" },
  ]);
  await open("calme");
  await page.locator(".tab[data-tab=parametres]").click();
  await until(async () => (await page.locator("#cs-programme option").count()) === 2);
  assert.deepEqual(await page.locator("#cs-programme option").allTextContents(), ["notepad.exe", "zed.exe"]);
  await page.locator("#cs-programme").selectOption("13");

  fake.state.replies.lister_programmes = ok([
    { pid: 20, nom: "a.exe" },
    { pid: 21, nom: "zed.exe" },
  ]);
  await page.locator("#cs-actualiser").click();
  await until(async () => (await page.locator("#cs-programme option").first().textContent()) === "a.exe");
  assert.equal(await page.locator("#cs-programme").inputValue(), "21");
  await page.locator("#cs-ajouter").click();
  await until(() => fake.sent("excepter_programme").length === 1);
  assert.deepEqual(fake.sent("excepter_programme"), [{ pid: 21 }]);
  await eventually(() => text("cs-issue"), t("en", "consent.add_sent", "zed.exe"));

  fake.state.replies.lister_programmes = { err: "Command lister_programmes not found" };
  await page.locator("#cs-actualiser").click();
  await until(() => page.locator("#cs-ajouter").isDisabled());
  assert.equal(await page.locator("#cs-programme option").count(), 0);
});

test("the start-up panel reads the service's start mode again after an install from the banner, and when the guard goes", async () => {
  fake.state.replies.lire_demarrage_protection = ok("absent");
  fake.state.replies.lire_demarrage_console = ok(false);
  await open(null, link({ up: false, stale: true, silence_seconds: null, ever: false }));
  await eventually(() => text("st-protection"), t("en", "startup.absent"));
  assert.equal(await page.locator("#st-protection-bouton").isDisabled(), true);

  fake.state.replies.monter_substrat = ok({ ok: true, key: "guard.mount.done" });
  fake.state.replies.lire_demarrage_protection = ok("avec-windows");
  await page.locator("#link-mount").click();
  await eventually(() => text("st-protection"), t("en", "startup.with_windows"));
  assert.equal(await page.locator("#st-protection-bouton").isDisabled(), false);

  // The guard runs, then its service is removed by other means: its link goes.
  fake.state.snapshot = snapshot("calme");
  fake.state.link = link();
  await waitForReadings(2);
  fake.state.replies.lire_demarrage_protection = ok("absent");
  fake.state.snapshot = null;
  fake.state.link = link({ up: false, stale: true, silence_seconds: 4 });
  await eventually(() => text("st-protection"), t("en", "startup.absent"));
});

test("the firewall and guard panels follow the snapshot", async () => {
  const calm = snapshot("calme");
  const cases = [
    {
      change: { isolation: { ...calm.isolation, state: "failed" }, guard: { ...calm.guard, hardening_count: 5 } },
      expect: { "fw-link": t("en", "riposte.failed"), "gd-hardening": t("en", "event.hardening", "5") },
      classes: { "gd-hardening": "ok" },
      restore: false,
    },
    {
      change: { isolation: { ...calm.isolation, state: "isolated" }, guard: { ...calm.guard, hardening_count: 4 } },
      expect: { "fw-link": t("en", "fw.cut"), "gd-hardening": t("en", "event.hardening", "4") },
      classes: { "gd-hardening": "warn" },
      restore: true,
    },
    {
      change: {
        guard: { ...calm.guard, last_stop: "interrupted", last_stop_uptime: 12, hardening_refused: ["a", "b"], journal_lost: 3 },
      },
      expect: {
        "gd-laststop": t("en", "guard.laststop.interrupted"),
        "gd-detail": t("en", "event.guard_killed", "12") + " · a ; b",
        "gd-journal": t("en", "guard.journal.lossy.other", "3"),
      },
      classes: { "gd-laststop": "crit", "gd-journal": "crit" },
      restore: false,
    },
  ];
  await open("calme");
  await page.locator(".tab[data-tab=parefeu]").click();
  for (const c of cases) {
    fake.state.snapshot = { ...calm, ...c.change };
    await waitForReadings(2);
    for (const [id, expected] of Object.entries(c.expect)) assert.equal(await text(id), expected, id);
    for (const [id, expected] of Object.entries(c.classes)) assert.equal(await page.locator("#" + id).getAttribute("class"), expected, id);
    assert.equal(await page.locator("#fw-restore").isDisabled(), !c.restore);
  }
});

test("the journal export: a broken chain still gives the copy, a cancelled choice is said without colour", async () => {
  const cases = [
    {
      reply: { ok: true, key: "journal.export.done_broken", path: "D:\\copie.jsonl", entries: 420, seal: "chaine rompue", sealed: false },
      text: t("en", "journal.export.done_broken.other", "420") + " · D:\\copie.jsonl · chaine rompue",
      className: "page-note warn",
    },
    {
      reply: { ok: false, key: "export.cancelled", path: "", entries: 0, seal: "", sealed: false },
      text: t("en", "export.cancelled"),
      className: "page-note",
    },
  ];
  await open("calme");
  await page.locator(".tab[data-tab=parametres]").click();
  for (const c of cases) {
    fake.state.replies.exporter_journal = ok(c.reply);
    await page.locator("#gd-export").click();
    await until(async () => !(await page.locator("#gd-export").isDisabled()));
    assert.equal(await text("gd-export-issue"), c.text);
    assert.equal(await page.locator("#gd-export-issue").getAttribute("class"), c.className);
  }
  assert.deepEqual(fake.sent("exporter_journal")[0], { titre: t("en", "export.choose_folder"), langue: "en" });
});

test("an export whose journal folder cannot be read says why, in the page's language, and never that it was made", async () => {
  const why = "le dossier du journal est un lien ou une jonction";
  const failed = { ok: false, key: "logread.failed", path: "", entries: 0, seal: why, sealed: false, fingerprint: "", tool: false };
  const exports = [
    { tab: "rapport", command: "exporter_rapport", button: "rp-export", status: "rp-issue", className: "page-note crit" },
    { tab: "preuve", command: "exporter_dossier", button: "pr-d-24", status: "pr-d-issue", className: "page-note warn" },
    { tab: "parametres", command: "exporter_journal", button: "gd-export", status: "gd-export-issue", className: "page-note crit" },
  ];
  await open("calme");
  for (const lang of ["en", "fr"]) {
    await page.locator("#lang").selectOption(lang);
    for (const e of exports) {
      fake.state.replies[e.command] = ok(failed);
      await page.locator(`.tab[data-tab=${e.tab}]`).click();
      const asked = fake.sent(e.command).length;
      await page.locator("#" + e.button).click();
      await until(async () => fake.sent(e.command).length > asked && !(await page.locator("#" + e.button).isDisabled()));
      assert.equal(await text(e.status), t(lang, "logread.failed", t(lang, "logread.folder_link")), e.command + " " + lang);
      assert.equal(await page.locator("#" + e.status).getAttribute("class"), e.className, e.command);
    }
  }
  await page.locator("#lang").selectOption("en");
});

// Every text that a user's program chooses stays in its column on every tab,
// at a wide and a narrow window: the snapshot names one program of 200
// characters without a space everywhere it can, and so do the console's replies.
test("a name of 200 characters without a space stays in its column on every tab, at 1,480 and 1,120 px", async () => {
  const named = snapshot("noms_longs");
  const name = named.reading.top_processes[0].name;
  assert.equal(name.length, 200);
  const path = "C:\\Users\\ana\\" + name;
  fake.state.replies.lire_rapport = ok({
    disponible: true,
    calme: false,
    lignes: 40,
    constats: 2,
    chapitres: [
      {
        cle: "",
        titre: "Fichiers",
        organes: ["fichiers"],
        lignes: 40,
        constats: 2,
        montres: 5,
        faits: [
          { cle: "event.canary_folder_removed", valeur: path, nombre: 1, verdict: "suspect" },
          { cle: "rapport.fait_inconnu", valeur: name, nombre: 3, verdict: "notice" },
        ],
      },
    ],
  });
  fake.state.replies.lire_preuve = ok(summary({ entrees: 5, repertoire: path }));
  fake.state.replies.lister_programmes = ok([{ pid: 4242, nom: name }]);
  await open(null);
  fake.state.snapshot = named;
  await waitForReadings(2);
  const tabs = await page.locator(".tab").evaluateAll((all) => all.map((b) => b.dataset.tab));
  assert.ok(tabs.length >= 9);
  const spills = [];
  for (const width of [1480, 1120]) {
    await page.setViewportSize({ width, height: 900 });
    for (const tab of tabs) {
      await page.locator(`.tab[data-tab=${tab}]`).click();
      await waitForReadings(2);
      if (tab === "rapport") await until(async () => (await text("rp-lignes")) === "40");
      const found = await page.evaluate((marker) => {
        const shown = document.querySelector("main:not([hidden])");
        const out = [];
        let names = 0;
        const walker = document.createTreeWalker(shown, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (!node.textContent.includes(marker) || !node.parentElement.checkVisibility()) continue;
          names += 1;
          const range = document.createRange();
          range.selectNodeContents(node);
          let { left, right } = range.getBoundingClientRect();
          // A box that cuts its text with an ellipsis shows no more than itself.
          for (let el = node.parentElement; el !== shown; el = el.parentElement)
            if (getComputedStyle(el).textOverflow === "ellipsis" && getComputedStyle(el).overflowX !== "visible") {
              const box = el.getBoundingClientRect();
              (left = Math.max(left, box.left)), (right = Math.min(right, box.right));
            }
          const column = node.parentElement.closest(".col, .panel, main").getBoundingClientRect();
          if (right > column.right + 1 || left < column.left - 1)
            out.push(`${node.parentElement.id || node.parentElement.className || node.parentElement.tagName}: ${Math.round(left)}..${Math.round(right)} in ${Math.round(column.left)}..${Math.round(column.right)}`);
        }
        for (const el of [document.documentElement, ...shown.querySelectorAll("*")]) {
          const overflow = getComputedStyle(el).overflowX;
          if ((overflow === "auto" || overflow === "scroll") && el.scrollWidth > el.clientWidth + 1)
            out.push(`${el.id || el.className} scrolls ${el.scrollWidth - el.clientWidth} px sideways`);
        }
        return { names, out };
      }, name.slice(0, 40));
      for (const spill of found.out) spills.push(`${width} px, ${tab}: ${spill}`);
      if (["substrat", "extensions", "rapport", "parametres"].includes(tab)) assert.ok(found.names > 0, `${tab} shows the name`);
    }
  }
  assert.deepEqual(spills, []);
});
