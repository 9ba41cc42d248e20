// A stand-in for the console's page host, for the page tests: it serves
// app/ui and answers the bridge's calls from the wire contract of the real
// host (secret header, Host and Origin checks, {ok}/{err} replies, the event
// stream), with the snapshot the test chooses. Every call is recorded.
import { createServer } from "node:http";
import { randomBytes } from "node:crypto";
import { readFile } from "node:fs/promises";
import path from "node:path";

const PAGE_FILES = {
  "/": ["index.html", "text/html; charset=utf-8"],
  "/app.js": ["app.js", "text/javascript; charset=utf-8"],
  "/i18n.js": ["i18n.js", "text/javascript; charset=utf-8"],
  "/styles.css": ["styles.css", "text/css; charset=utf-8"],
  "/tabs.css": ["tabs.css", "text/css; charset=utf-8"],
  "/ask.css": ["ask.css", "text/css; charset=utf-8"],
};

// Commands the page may send that answer null at once in the real console.
const NULL_COMMANDS = new Set([
  "repondre",
  "excepter_programme",
  "oublier_accord",
  "regler_verrou",
  "regler_riposte",
  "regler_temoin",
  "regler_pieges",
  "retablir_reseau",
  "regler_detresse",
  "arreter_substrat",
  "nommer_l_icone",
  "ouvrir_fenetre",
  "reduire_en_icone",
  "quitter_application",
  "prevenir",
]);

// A reply that cuts the call's connection without an answer, as a console
// that ends while it works on the call.
export const cut = Symbol("cut");

export function link(overrides = {}) {
  return { up: true, stale: false, silence_seconds: 0, ever: true, reconnects: 0, ...overrides };
}

export async function startFakeConsole(uiDir) {
  let key = randomBytes(32).toString("hex");
  const state = {
    snapshot: null, // the guard's snapshot object, or null before the first one
    link: link({ up: false, stale: true, silence_seconds: null, ever: false }),
    calls: [], // {cmd, args} in arrival order
    windowOps: [],
    refused: [], // requests the host's checks turned away
    // Replies the test chooses, by command: {ok: value}, {err: text} or cut,
    // or a function of the call's arguments giving one. They answer the commands of
    // the journal, report, update and settings pages that the console does not
    // register yet.
    replies: {},
    // Calls held back by hold(), not answered yet, by command.
    held: {},
    // A console gone: each call's connection is cut without an answer.
    silent: false,
  };
  const streams = new Set();
  let port = 0;
  // By command: how many of its next calls to hold back, and their release.
  const holds = new Map();

  const allowed = (req, needsKey) => {
    const origin = req.headers.origin;
    if (req.headers.host !== `127.0.0.1:${port}`) return false;
    if (origin !== undefined && origin !== `http://127.0.0.1:${port}`) return false;
    if (req.method === "POST" && origin === undefined) return false;
    return !needsKey || req.headers["x-quorv-key"] === key;
  };

  const readBody = (req) =>
    new Promise((resolve) => {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    });

  const answer = (res, body) => {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify(body));
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const file = PAGE_FILES[url.pathname];
    if (req.method === "GET" && file) {
      if (!allowed(req, false)) return refuse(req, res);
      const bytes = await readFile(path.join(uiDir, file[0]));
      res.writeHead(200, {
        "Content-Type": file[1],
        "Content-Security-Policy":
          "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:; " +
          `connect-src 'self' ipc: http://127.0.0.1:${port}`,
        "Cache-Control": "no-store",
        "X-Content-Type-Options": "nosniff",
      });
      return res.end(bytes);
    }
    if (url.pathname === "/events" && req.method === "GET") {
      if (!allowed(req, true)) return refuse(req, res);
      res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
      res.write(": ping\n\n");
      streams.add(res);
      req.on("close", () => streams.delete(res));
      return;
    }
    if ((url.pathname === "/invoke" || url.pathname === "/window") && req.method === "POST") {
      if (state.silent) return req.socket.destroy();
      if (!allowed(req, true) || req.headers["content-type"] !== "application/json") return refuse(req, res);
      const body = JSON.parse(await readBody(req));
      if (url.pathname === "/window") {
        state.windowOps.push(body.op);
        return answer(res, { ok: null });
      }
      state.calls.push({ cmd: body.cmd, args: body.args });
      if (body.cmd === "lire_etat") {
        return answer(res, { ok: state.snapshot ? { ...state.snapshot, link: state.link } : { link: state.link } });
      }
      if (body.cmd === "version") return answer(res, { ok: "1.0.5" });
      const hold = holds.get(body.cmd);
      if (hold && hold.calls > 0) {
        hold.calls -= 1;
        state.held[body.cmd] = (state.held[body.cmd] || 0) + 1;
        await hold.released;
        state.held[body.cmd] -= 1;
      }
      if (Object.hasOwn(state.replies, body.cmd)) {
        const given = state.replies[body.cmd];
        const reply = typeof given === "function" ? given(body.args) : given;
        if (reply === cut) return req.socket.destroy();
        return answer(res, reply);
      }
      if (NULL_COMMANDS.has(body.cmd)) return answer(res, { ok: null });
      return answer(res, { err: `Command ${body.cmd} not found` });
    }
    res.writeHead(404);
    res.end();
  });

  function refuse(req, res) {
    state.refused.push(req.method + " " + req.url);
    res.writeHead(403);
    res.end();
  }

  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  port = server.address().port;

  return {
    state,
    origin: `http://127.0.0.1:${port}`,
    // The address the console opens its window on, with its run's secret.
    get address() {
      return `http://127.0.0.1:${port}/#k=${key}`;
    },
    // A new run of the console on the same port: a new secret, which the
    // windows of the run before no longer hold.
    restart() {
      key = randomBytes(32).toString("hex");
    },
    // Holds back the answers to the next `calls` calls of `cmd` (all of them
    // when not given) until the function it returns is called.
    hold(cmd, calls = Infinity) {
      let release;
      const released = new Promise((resolve) => (release = resolve));
      holds.set(cmd, { calls, released, release });
      return () => {
        if (holds.get(cmd)?.released === released) holds.delete(cmd);
        release();
      };
    },
    reset() {
      for (const hold of holds.values()) hold.release();
      holds.clear(); // the calls held drain from state.held as they answer
      state.snapshot = null;
      state.link = link({ up: false, stale: true, silence_seconds: null, ever: false });
      state.calls.length = 0;
      state.windowOps.length = 0;
      state.refused.length = 0;
      state.replies = {};
      state.silent = false;
    },
    sent(cmd) {
      return state.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    pushEvent(name, payload) {
      for (const res of streams) res.write(`event: ${name}\ndata: ${JSON.stringify(payload)}\n\n`);
      return streams.size;
    },
    dropConnections() {
      server.closeAllConnections();
    },
    close() {
      for (const res of streams) res.end();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
