// The real program on a large catalogue, timed in its own web view (run by hand, never by CTest):
//
//   node bench/webview_bench.mjs [--build build-release] [--works 50000] [--posters 500]
//                                [--runs 3] [--screens 100] [--frames-per-screen 1] [--dmabuf]
//                                [--keep]
//
// The build folder must hold the program (`corvana`) and bench/bench_seed_library; a Release
// build without the sanitizers gives the figures worth quoting. The generator writes the
// catalogue, the root's files and the posters once into a temporary folder; each run then starts
// the program in a sandbox of its own, with a fresh copy of the catalogue, under one Xvfb through
// WebKitWebDriver (tests/e2e/harness.mjs; the program's output goes to <build>/webview-bench/),
// and measures:
//   - start → first wall: from the session request, which starts the program, to the first
//     animation frame after the first cards entered the wall (the page's clock, placed on the
//     wall clock through performance.timeOrigin); "page → wall" is the same moment counted from
//     the page's navigation start;
//   - start → scan done: until the automatic scan's progress strip went away (the library is
//     unchanged on disk, so the scan only walks and compares);
//   - the frames while the wall scrolls down `screens` screens, one screen every
//     `frames-per-screen` frames, timed with requestAnimationFrame: their count, median, 95th
//     percentile, maximum, and how many took longer than 16.7 ms and 33.3 ms; and the same for
//     120 frames of the still wall just before, the baseline of the frame clock itself.
// Xvfb has no GPU, and there WebKit's DMABUF renderer hands out an animation frame only every few
// seconds; the runs therefore use its other renderer (WEBKIT_DISABLE_DMABUF_RENDERER=1) unless
// --dmabuf is given.
// The machine's load (uptime) is printed with every run, since the figures depend on it.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { values: options } = parseArgs({
  options: {
    build: { type: "string", default: "build-release" },
    works: { type: "string", default: "50000" },
    posters: { type: "string", default: "500" },
    runs: { type: "string", default: "3" },
    screens: { type: "string", default: "100" },
    "frames-per-screen": { type: "string", default: "1" },
    dmabuf: { type: "boolean", default: false },
    keep: { type: "boolean", default: false },
  },
});
const build = path.resolve(repo, options.build);
const program = path.join(build, "corvana");
const generator = path.join(build, "bench", "bench_seed_library");
for (const file of [program, generator]) {
  if (!existsSync(file)) throw new Error(`${file} is missing: build it first`);
}

// The harness reads where things are from the environment the CTest tests set.
process.env.CORVANA_E2E_PROGRAM = program;
process.env.CORVANA_E2E_X11_WINDOW = path.join(build, "tests", "e2e", "corvana_e2e_x11_window");
process.env.CORVANA_E2E_OUTPUT = path.join(build, "webview-bench");
process.env.CORVANA_E2E_FIXTURES = path.join(repo, "tests", "fixtures");
const { endProgram, makeSandbox, Session, startDriver, startXvfb, waitFor } = await import(
  "../tests/e2e/harness.mjs"
);

/** The automatic scan walks every file of the root, and a scroll may last many frames: on a
 * busy machine either takes a while. */
const SLOW_STEP_LIMIT_MS = 15 * 60_000;

const uptime = () => execFileSync("uptime", { encoding: "utf8" }).trim();

// Installed once the page is there: notes when the first cards enter the wall (and the frame
// after, when they are painted) and when the scan's progress strip comes and goes.
const WATCH_PAGE = `
  const watch = window.__webviewBench ??= (() => {
    const w = { cardsAtInstall: false, cardsInDom: null, firstWall: null, stripSeen: null,
                stripGone: null, timeOrigin: performance.timeOrigin };
    const cardsShown = () => document.querySelector('[data-testid="movie-card"]') !== null;
    w.cardsAtInstall = cardsShown();
    let observer = null;
    const check = () => {
      if (w.cardsInDom === null && cardsShown()) {
        w.cardsInDom = performance.now();
        requestAnimationFrame(() => (w.firstWall = performance.now()));
      }
      const strip = document.querySelector('[data-testid="progress-strip"]') !== null;
      if (strip && w.stripSeen === null) w.stripSeen = performance.now();
      if (!strip && w.stripSeen !== null && w.stripGone === null) w.stripGone = performance.now();
      if (w.cardsInDom !== null && w.stripGone !== null) observer?.disconnect();
    };
    observer = new MutationObserver(check);
    observer.observe(document.documentElement, { childList: true, subtree: true });
    check();
    return w;
  })();
  done(watch);`;

// Scrolls the wall's grid down by one screen spread over `perScreen` frames, `screens` times,
// after two quiet frames, and answers the time between frames.
const STILL_FRAMES = `
  const frames = [];
  let last = null;
  const frame = (now) => {
    if (last !== null) frames.push(now - last);
    last = now;
    if (frames.length < arguments[0]) requestAnimationFrame(frame);
    else done(frames);
  };
  requestAnimationFrame(frame);`;

const SCROLL_WALL = `
  const [screens, perScreen] = arguments;
  const grid = document.querySelector('[data-testid="virtual-grid"]');
  const frames = [];
  let last = null;
  let step = 0;
  let warmup = 2;
  let settle = 2;
  const start = grid.scrollTop;
  const frame = (now) => {
    if (warmup > 0) {
      warmup -= 1;
      last = now;
      requestAnimationFrame(frame);
      return;
    }
    frames.push(now - last);
    last = now;
    if (step < screens * perScreen) {
      step += 1;
      grid.scrollTop = start + (grid.clientHeight * step) / perScreen;
      requestAnimationFrame(frame);
    } else if (settle > 0) {
      settle -= 1;
      requestAnimationFrame(frame);
    } else {
      done({
        frames,
        scrolled: grid.scrollTop - start,
        screen: grid.clientHeight,
        cards: document.querySelectorAll('[data-testid="movie-card"]').length,
      });
    }
  };
  requestAnimationFrame(frame);`;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function frameStats(frames) {
  const sorted = [...frames].sort((a, b) => a - b);
  return {
    frames: frames.length,
    median: percentile(sorted, 50),
    p95: percentile(sorted, 95),
    max: sorted[sorted.length - 1],
    over16: frames.filter((f) => f > 16.7).length,
    over33: frames.filter((f) => f > 33.3).length,
  };
}

/** A sandbox whose data folder holds a copy of the catalogue and links to the posters. */
function prepareSandbox(name, display, generated) {
  const sandbox = makeSandbox(name, display, options.dmabuf ? {} : { WEBKIT_DISABLE_DMABUF_RENDERER: "1" });
  mkdirSync(sandbox.dataDir);
  copyFileSync(path.join(generated, "library.db"), path.join(sandbox.dataDir, "library.db"));
  const posters = path.join(generated, "posters");
  if (existsSync(posters)) {
    const target = path.join(sandbox.dataDir, "posters");
    mkdirSync(target);
    for (const file of readdirSync(posters)) linkSync(path.join(posters, file), path.join(target, file));
  }
  return sandbox;
}

async function measureRun(index, display, generated) {
  const sandbox = prepareSandbox(`webview-bench-${index}`, display, generated);
  const load = uptime();
  const driver = await startDriver(sandbox);
  let session;
  try {
    const started = performance.timeOrigin + performance.now();
    session = await Session.start(driver, sandbox);
    const sessionReady = performance.timeOrigin + performance.now() - started;
    // A slow scroll of many frames outlasts WebDriver's usual 30 s for one script.
    await session.command("POST", "/timeouts", { script: SLOW_STEP_LIMIT_MS });
    await session.waitForPage();
    const watch = await waitFor("the first wall screen", async () => {
      const w = await session.executeAsync(WATCH_PAGE);
      return w.firstWall !== null ? w : null;
    });
    if (watch.cardsAtInstall) console.warn(`run ${index}: cards were there before the watch began`);
    const scanned = await waitFor(
      "the end of the automatic scan",
      async () => {
        const w = await session.executeAsync(WATCH_PAGE);
        return w.stripGone !== null ? w : null;
      },
      SLOW_STEP_LIMIT_MS,
    );
    const still = await session.executeAsync(STILL_FRAMES, [120]);
    const scroll = await session.executeAsync(SCROLL_WALL, [
      Number(options.screens),
      Number(options["frames-per-screen"]),
    ]);
    return {
      load,
      sessionReady,
      firstWall: watch.timeOrigin + watch.firstWall - started,
      pageToWall: watch.firstWall,
      scanDone: scanned.timeOrigin + scanned.stripGone - started,
      screens: scroll.scrolled / scroll.screen,
      still: frameStats(still),
      ...frameStats(scroll.frames),
    };
  } finally {
    // Once its processes have ended, nothing writes into the sandbox any more.
    if (session) await endProgram(driver, session);
    driver.stop();
    if (!options.keep) await sandbox.remove();
  }
}

const ms = (value) => value.toFixed(1).padStart(8);

const work = mkdtempSync(path.join(os.tmpdir(), "corvana-webview-bench-"));
const xvfb = await startXvfb();
try {
  const generated = path.join(work, "data");
  const begun = performance.now();
  process.stdout.write(
    execFileSync(generator, [
      generated,
      path.join(work, "media"),
      "--works",
      options.works,
      "--posters",
      options.posters,
    ]),
  );
  console.log(`generated in ${((performance.now() - begun) / 1000).toFixed(1)} s, in ${work}`);

  const rows = [];
  for (let run = 1; run <= Number(options.runs); run += 1) {
    const row = await measureRun(run, xvfb.display, generated);
    console.log(`run ${run}, load before: ${row.load}`);
    rows.push(row);
  }
  console.log(`load after: ${uptime()}`);
  console.log("\nstart-up, ms from the session request (the program's start)");
  console.log("run   session  1st wall  page→wall  scan done");
  rows.forEach((r, i) =>
    console.log(
      `${String(i + 1).padStart(3)} ${ms(r.sessionReady)}  ${ms(r.firstWall)}   ${ms(r.pageToWall)}   ${ms(r.scanDone)}`,
    ),
  );
  console.log(`\nframe times, ms (${options.screens} screens, ${options["frames-per-screen"]} frame(s) per screen)`);
  console.log("run  phase   screens  frames   median      p95      max  >16.7  >33.3");
  const frameLine = (run, phase, screens, f) =>
    console.log(
      `${String(run).padStart(3)}  ${phase.padEnd(6)} ${screens.padStart(8)} ${String(f.frames).padStart(7)} ` +
        `${ms(f.median)} ${ms(f.p95)} ${ms(f.max)} ${String(f.over16).padStart(6)} ${String(f.over33).padStart(6)}`,
    );
  rows.forEach((r, i) => {
    frameLine(i + 1, "still", "0", r.still);
    frameLine(i + 1, "scroll", r.screens.toFixed(1), r);
  });
} finally {
  xvfb.stop();
  if (!options.keep) rmSync(work, { recursive: true, force: true });
}
