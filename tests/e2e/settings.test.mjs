// The settings panel driven as a user drives it: a backup into a picked folder, read back with
// unzip, and publishing to an rclone remote (an alias of a local folder in a configuration of the
// test's own), once through and once stopped by the delete limit with the remote untouched.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  byTestId,
  makeMediaTree,
  makeSandbox,
  Session,
  startDriver,
  startXvfb,
  waitFor,
} from "./harness.mjs";

/** What the program appends to rclone's failure when the delete limit stopped the mirror. */
const DELETE_GUARD_HINT =
  "\n（触发删除安全护栏：本次要删除的远端文件数超过上限，已中止且未改动线上。若确为预期的大批量删除，请到「设置 → 网页发布」调高「同步删除上限」后重试。）";
const TARGET = "dest:site";
const STORED_LIMIT = 50;

let xvfb, sandbox, driver, session, backupDir, remoteDir, siteDir;

before(async () => {
  xvfb = await startXvfb();
  sandbox = makeSandbox("settings", xvfb.display);
  backupDir = path.join(sandbox.root, "backups");
  mkdirSync(backupDir);
  remoteDir = path.join(sandbox.root, "remote");
  mkdirSync(remoteDir);
  const rcloneConfig = path.join(sandbox.root, "rclone.conf");
  writeFileSync(rcloneConfig, `[dest]\ntype = alias\nremote = ${remoteDir}\n`);
  sandbox.env.RCLONE_CONFIG = rcloneConfig;
  // The one picker of the run: the backup's folder.
  sandbox.env.CORVANA_AUTOMATION_PICKS = JSON.stringify([backupDir]);
  // The site's shell where a portable program looks for it when no folder is set: beside it.
  siteDir = path.join(path.dirname(sandbox.program), "web-dist");
  mkdirSync(path.join(siteDir, "assets"), { recursive: true });
  writeFileSync(path.join(siteDir, "index.html"), "<!doctype html><title>site</title>");
  writeFileSync(path.join(siteDir, "assets", "app.js"), "console.log('site');");
  // Stored settings the panel shows only once the page has read them at its start-up.
  mkdirSync(sandbox.dataDir, { mode: 0o700 });
  writeFileSync(path.join(sandbox.dataDir, "config.json"), JSON.stringify({ webSyncMaxDelete: STORED_LIMIT }));

  driver = await startDriver(sandbox);
  session = await Session.start(driver, sandbox);
  await session.waitForPage();

  // One scanned work and one cached poster, so the archive and the site carry something.
  const library = makeMediaTree(path.join(sandbox.root, "library"), { "Some.Film.2020.mp4": "h264_aac_text.mp4" });
  const root = await session.callBridge("add_library_root", { path: library, label: null });
  assert.equal(root.ok, true, root.error);
  // The page's own scan after its start-up may meet the new root and take the file in first; once
  // this scan has ended the catalogue holds the work either way.
  const summary = await session.callBridge("scan_library", { rootId: root.value.id });
  assert.equal(summary.ok, true, summary.error);
  assert.equal(summary.value.scanned, 1, JSON.stringify(summary.value));
  mkdirSync(path.join(sandbox.dataDir, "posters"), { recursive: true });
  writeFileSync(path.join(sandbox.dataDir, "posters", "1.jpg"), "poster bytes");

  await session.click(byTestId("open-settings"));
});

after(async () => {
  await session?.end();
  driver?.stop();
  xvfb?.stop();
  await sandbox?.remove();
});


function openTab(label) {
  return session.click(`//button[@data-testid="settings-tab"][contains(., "${label}")]`);
}

/** The text of each element named by a data-testid, null where there is none. */
function textsOf(testIds) {
  return session.executeAsync(
    `done(arguments[0].map((id) => {
       const element = document.querySelector('[data-testid="' + id + '"]');
       return element === null ? null : element.textContent.trim();
     }));`,
    [testIds],
  );
}

/** Answers the publish question with its confirming button, after checking what it asks. */
async function confirmPublish() {
  const question = await waitFor("the publish question", () =>
    session.executeAsync(`
      const title = document.querySelector("#app-dialog-title");
      const message = document.querySelector("#app-dialog-message");
      done(title && { title: title.textContent.trim(), message: message.textContent.trim() });`),
  );
  assert.deepEqual(question, {
    title: "发布网页版",
    message: `将把最新展示数据发布到远端：\n${TARGET}\n\n数据 / 图片会更新，已删除的作品也会从线上移除（受「删除上限」保护）。\n确定发布？`,
  });
  assert.deepEqual(await textsOf(["app-dialog-ok"]), ["发布"]);
  await session.click(byTestId("app-dialog-ok"));
}

/** Waits until the running publish has ended and answers its result and error texts. */
function publishOutcome() {
  return waitFor("the end of the publish", async () => {
    const [button, result, error] = await textsOf([
      "settings-publish",
      "settings-publish-result",
      "settings-publish-error",
    ]);
    return button === "发布网页版…" && (result !== null || error !== null) && { result, error };
  });
}

/** Every file below `dir` with its content, by path relative to `dir`. */
function treeOf(dir) {
  const tree = {};
  for (const entry of readdirSync(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    tree[path.relative(dir, file)] = readFileSync(file, "latin1");
  }
  return tree;
}

function fieldValue(selector) {
  return session.executeAsync("done(document.querySelector(arguments[0]).value)", [selector]);
}

function storedConfig() {
  return JSON.parse(readFileSync(path.join(sandbox.dataDir, "config.json"), "utf8"));
}

test("native controls follow the dark theme", async () => {
  assert.equal(await session.executeAsync("done(getComputedStyle(document.documentElement).colorScheme)"), "dark");
});

test("the tabs' icons, emoji among them, are drawn from a font that has them, not as empty boxes", async () => {
  const icons = await session.executeAsync(`
    // Draws a text in a font on a canvas of its own and answers the pixels.
    const draw = (text, font) => {
      const context = document.createElement("canvas").getContext("2d");
      context.canvas.width = context.canvas.height = 64;
      context.font = font;
      context.textBaseline = "top";
      context.fillText(text, 8, 8);
      return context.getImageData(0, 0, 64, 64).data.join();
    };
    // A code point no font has: what a missing glyph looks like in the same font.
    const missing = String.fromCodePoint(0x10fffd);
    done([...document.querySelectorAll('[data-testid="settings-tab"] > span:first-child')].map((span) => {
      const style = getComputedStyle(span);
      const font = style.fontSize + " " + style.fontFamily;
      return {
        icon: span.textContent,
        width: span.getBoundingClientRect().width > 0,
        drawnAsMissing: draw(span.textContent, font) === draw(missing, font),
      };
    }));`);
  assert.deepEqual(
    icons,
    ["▶", "🎬", "🌐", "🗄"].map((icon) => ({ icon, width: true, drawnAsMissing: false })),
  );
});

test("a backup goes into the picked folder as an archive that unzip reads without error", async () => {
  await openTab("备份");
  await session.click(byTestId("settings-include-images"));
  await session.click(byTestId("settings-export"));
  const [shown, error] = await waitFor("the end of the export", async () => {
    const texts = await textsOf(["settings-backup-path", "settings-backup-error"]);
    return texts.some((text) => text !== null) && texts;
  });
  assert.equal(error, null);
  assert.ok(shown.startsWith("已导出到："), shown);
  const archive = shown.slice("已导出到：".length);
  assert.equal(path.dirname(archive), backupDir);
  assert.match(path.basename(archive), /^corvana-backup-\d{8}-\d{6}\.zip$/);

  const tested = spawnSync("unzip", ["-t", archive], { encoding: "utf8" });
  assert.equal(tested.status, 0, tested.stdout + tested.stderr);
  assert.match(tested.stdout, /No errors detected/);
  const listed = spawnSync("unzip", ["-Z1", archive], { encoding: "utf8" });
  assert.equal(listed.status, 0, listed.stderr);
  assert.deepEqual(listed.stdout.trim().split("\n"), ["library.db", "config.json", "posters/1.jpg"]);
});

test("a publish stores the target and puts shell, data and images on the remote", async () => {
  await openTab("网页发布");
  // Typed only into drafts that started from the stored settings: the page's start-up, which
  // replaces the drafts when it has read them, is over.
  await waitFor("the stored delete limit", async () =>
    (await fieldValue("#settings-max-delete")) === `${STORED_LIMIT}`,
  );
  await session.type('//input[@id="settings-target"]', TARGET);
  await session.click(byTestId("settings-publish"));
  await confirmPublish();
  assert.deepEqual(await publishOutcome(), {
    result: `已发布到 ${TARGET}：作品 1 / 影人 0。`,
    error: null,
  });
  await session.executeAsync(`
    document.querySelector('[data-testid="settings-publish-result"]').scrollIntoView({ block: "center" });
    done(true);`);
  await session.saveScreenshot("settings-published.png");

  assert.equal(storedConfig().webSyncTarget, TARGET);
  const remote = treeOf(path.join(remoteDir, "site"));
  assert.deepEqual(Object.keys(remote).sort(), [
    "assets/app.js",
    "data/filters.json",
    "data/media/1.json",
    "data/people.json",
    "data/wall.json",
    "images/posters/1.jpg",
    "index.html",
  ]);
  assert.equal(remote["data/wall.json"], readFileSync(path.join(siteDir, "data", "wall.json"), "latin1"));
  assert.equal(JSON.parse(remote["data/wall.json"]).length, 1);
});

test("a publish that would delete more than the limit stops and leaves the remote as it was", async () => {
  // Works gone from the catalogue but still on the remote: more than the limit lets go.
  for (const id of [901, 902, 903]) {
    writeFileSync(path.join(remoteDir, "site", "data", "media", `${id}.json`), "{}");
  }
  const before = treeOf(remoteDir);
  // End, a backspace for each digit of the stored limit, then the new limit.
  await session.type('//input[@id="settings-max-delete"]', `\uE010${"\uE003".repeat(`${STORED_LIMIT}`.length)}2`);
  assert.equal(await fieldValue("#settings-max-delete"), "2");
  await session.click(byTestId("settings-publish"));
  await confirmPublish();

  const { result, error } = await publishOutcome();
  assert.equal(result, null);
  assert.ok(error.startsWith("rclone 发布失败（退出码 "), error);
  assert.ok(error.endsWith(DELETE_GUARD_HINT), error);
  assert.deepEqual(treeOf(remoteDir), before);
  assert.equal(storedConfig().webSyncMaxDelete, 2);
});
