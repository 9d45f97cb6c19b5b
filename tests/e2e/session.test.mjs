// The program driven through WebDriver: its window, the page from the embedded files, the bridge,
// events, the image scheme and a second start.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  FIXTURES_DIR,
  makeSandbox,
  OUTPUT_DIR,
  runX11Window,
  Session,
  startDriver,
  startProgram,
  startXvfb,
  waitFor,
} from "./harness.mjs";

const PICKED = "/srv/media/films";
let xvfb, sandbox, driver, session;

before(async () => {
  xvfb = await startXvfb();
  sandbox = makeSandbox("session", xvfb.display, {
    CORVANA_AUTOMATION_PICKS: JSON.stringify([PICKED, null]),
  });
  driver = await startDriver(sandbox);
  session = await Session.start(driver, sandbox);
  await session.waitForPage();
});

after(async () => {
  await session?.end();
  driver?.stop();
  xvfb?.stop();
  await sandbox?.remove();
});

test("the window is titled Corvana and 1280 × 800", async () => {
  assert.equal(await session.title(), "Corvana");
  const rect = await session.windowRect();
  assert.deepEqual([rect.width, rect.height], [1280, 800]);
  const x = await runX11Window(sandbox, "info");
  assert.equal(x.code, 0);
  assert.deepEqual(JSON.parse(x.stdout), { title: "Corvana", width: 1280, height: 800 });
});

test("the page comes from the embedded files", async () => {
  assert.equal(await session.url(), "corvana-app://localhost/index.html");
  const page = await session.executeAsync(`
    const script = document.querySelector("script[type=module]");
    done({
      app: document.querySelector("#app") !== null,
      script: script && script.src,
      styled: getComputedStyle(document.body).margin === "0px",
    });`);
  assert.ok(page.app);
  assert.match(page.script, /^corvana-app:\/\/localhost\/assets\/index-[\w-]+\.js$/);
  assert.ok(page.styled);
  const png = await session.saveScreenshot("main-window.png");
  assert.equal(png.subarray(1, 4).toString(), "PNG");
});

test("the shell refuses what the page may not call and serves what it may", async () => {
  assert.deepEqual(await session.callBridge("plugin:window|set_size", { width: 10, height: 10 }), {
    ok: false,
    error: "plugin:window|set_size 不允许在窗口 main 调用",
  });
  const listened = await session.callBridge("plugin:event|listen", { event: "scan://progress" });
  assert.equal(listened.ok, true);
  assert.equal(typeof listened.value, "number");
  assert.deepEqual(await session.callBridge("plugin:app|version"), { ok: true, value: "0.1.0" });
  assert.deepEqual(await session.callBridge("plugin:menu|new"), {
    ok: false,
    error: "plugin:menu|new 未实现",
  });
});

test("commands go through the bridge to the command layer", async () => {
  const config = await session.callBridge("get_config");
  assert.equal(config.ok, true, config.error);
  assert.equal(config.value.tmdbLanguage, "zh-CN");
  // In the page, where the key order of the record is kept (WebDriver's answers do not keep it).
  const keys = await session.executeAsync(
    `window.__corvanaBridge.invoke("get_config", {}).then((config) => done(Object.keys(config)));`,
  );
  assert.deepEqual(keys, [
    "potplayerPath",
    "playerArgs",
    "tmdbApiKey",
    "tmdbLanguage",
    "tmdbProxy",
    "tmdbIncludeAdult",
    "webDistDir",
    "rclonePath",
    "webSyncTarget",
    "webSyncMaxDelete",
  ]);
  assert.deepEqual(await session.callBridge("no_such_command"), {
    ok: false,
    error: "未知命令：no_such_command",
  });
});

test("a scan's progress events reach the page", async () => {
  const library = mkdtempSync(path.join(sandbox.root, "library-"));
  copyFileSync(path.join(FIXTURES_DIR, "media", "h264_aac_text.mp4"), path.join(library, "Some.Film.2020.mp4"));
  // The test's own receiver in place of the page's: it records every event the shell delivers.
  await session.executeAsync(`
    window.__e2eEvents = [];
    window.__corvanaBridge.setEventSink((event, payload) => window.__e2eEvents.push([event, payload]));
    done(true);`);
  assert.equal((await session.callBridge("plugin:event|listen", { event: "scan://progress" })).ok, true);
  const root = await session.callBridge("add_library_root", { path: library, label: null });
  assert.equal(root.ok, true, root.error);
  const summary = await session.callBridge("scan_library", { rootId: root.value.id });
  assert.equal(summary.ok, true, summary.error);
  assert.equal(summary.value.added, 1);
  const events = await waitFor("the progress event", async () => {
    const seen = await session.executeAsync("done(window.__e2eEvents)");
    return seen.length > 0 && seen;
  });
  assert.deepEqual(events, [["scan://progress", { scanned: 1, currentRelative: "Some.Film.2020.mp4" }]]);
});

test("pickers answer from the automation queue, then null", async () => {
  const options = { directory: true, title: "选择媒体库目录", defaultPath: null, filters: [] };
  assert.deepEqual(await session.callBridge("plugin:dialog|open", { options }), { ok: true, value: PICKED });
  assert.deepEqual(await session.callBridge("plugin:dialog|open", { options }), { ok: true, value: null });
});

test("images come from the data folder's image folders only", async () => {
  const png = path.join(OUTPUT_DIR, "main-window.png");
  mkdirSync(path.join(sandbox.dataDir, "posters"), { recursive: true });
  copyFileSync(png, path.join(sandbox.dataDir, "posters", "1.jpg"));
  // A real image outside the three folders: refused although it would load.
  copyFileSync(png, path.join(sandbox.dataDir, "config.json"));
  const loads = await session.executeAsync(
    `const load = (url) => new Promise((resolve) => {
       const image = new Image();
       image.onload = () => resolve(image.naturalWidth);
       image.onerror = () => resolve(0);
       image.src = url;
     });
     Promise.all(arguments[0].map(load)).then(done);`,
    [
      [
        "corvana://localhost/posters/1.jpg",
        "corvana://localhost//posters/1.jpg?w=500",
        "corvana://localhost/config.json",
        "corvana://localhost/../library.db",
        "corvana://localhost/posters/missing.jpg",
      ],
    ],
  );
  assert.deepEqual(loads, [1280, 1280, 0, 0, 0]);
});

test("a second start shows the running window and ends with 0", async () => {
  const second = startProgram(sandbox);
  const { code } = await second.exited;
  assert.equal(code, 0, second.output.stderr);
  assert.equal(second.output.stdout, "");
  assert.equal(await session.executeAsync("done(document.visibilityState)"), "visible");
  assert.equal(await session.title(), "Corvana");
});
