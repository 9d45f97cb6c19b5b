// The library as a user meets it, over two starts of the program in one sandbox: a root added
// through the sidebar and scanned automatically at the next start, the sidebar's width kept
// across that restart, a stored poster on its card, a work's detail and its confirmation, and a
// folder excluded from the index and taken back in. The tests run in order and share the runs.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  button,
  byTestId,
  endProgram,
  makeMediaTree,
  makeSandbox,
  quoted,
  runSql,
  Session,
  sqlText,
  startDriver,
  startXvfb,
  waitFor,
} from "./harness.mjs";

// Five files, four works: "alpha film" has two versions, and "Archive" holds two works. With no
// metadata key set the scan makes local works, titled by their normalised names.
const FILES = {
  "Alpha Film (2001)/Alpha.Film.2001.1080p.mkv": "hevc_hdr10.mkv",
  "Alpha Film (2001)/Alpha.Film.2001.720p.mp4": "h264_aac_text.mp4",
  "Beta Story (2010)/Beta.Story.2010.mp4": "h264_ac3.mp4",
  "Archive/Gamma Reel (1988)/Gamma.Reel.1988.avi": "mpeg4_mp3.avi",
  "Archive/Delta Tale (1995)/Delta.Tale.1995.mp4": "hevc_hvc1.mp4",
};
// A work written straight into the catalogue between the two starts, with a poster of its own.
const POSTER_WORK = "seeded poster work";
const POSTER_PATH = "posters/seeded.jpg";
const DRAG_PX = 120;

let xvfb, sandbox, driver, session, library;
let poster; // the JPEG drawn in the first run
let draggedWidth;

before(async () => {
  xvfb = await startXvfb();
  sandbox = makeSandbox("library", xvfb.display);
  library = makeMediaTree(path.join(sandbox.root, "library"), FILES);
  // The folder picker's one answer, for "+ 添加库根".
  sandbox.env.CORVANA_AUTOMATION_PICKS = JSON.stringify([library]);
  driver = await startDriver(sandbox);
  session = await openSession();
});

after(async () => {
  // The program ends before its sandbox goes: it writes there until its last moment.
  if (session) await endProgram(driver, session);
  driver?.stop();
  xvfb?.stop();
  await sandbox?.remove();
});

async function openSession() {
  const opened = await Session.start(driver, sandbox);
  await opened.waitForPage();
  return opened;
}

const card = (title) => `${byTestId("movie-card")}[.//div[normalize-space()=${quoted(title)}]]`;
const cardTitle = (title) => `${card(title)}//div[normalize-space()=${quoted(title)}]`;
const treeCheckbox = (name) =>
  `${byTestId("tree-row")}[.//*[@data-testid='tree-name' and normalize-space()=${quoted(name)}]]` +
  "//input[@data-testid='tree-checkbox']";

/** Clicks a folder's checkbox in the root's tree and answers the question it asks. */
async function answerTreeCheckbox(name, question, answer) {
  await session.click(treeCheckbox(name));
  await session.waitForText("//*[@id='app-dialog-title']", question);
  await session.click(button(answer));
}

function sidebarWidth() {
  return session.executeAsync(
    "done(document.querySelector('[data-testid=library-sidebar]').getBoundingClientRect().width)",
  );
}

function storedSidebarWidth() {
  return session.executeAsync("done(localStorage.getItem('corvana.sidebarWidth'))");
}

test("+ 添加库根 adds the picked folder as a root", async () => {
  await session.waitForText(
    byTestId("no-roots"),
    "还没有库根。点击右上角「添加库根」选择一个媒体目录开始扫描。",
  );
  await session.waitForText(byTestId("result-count"), "0 部");
  await session.click(button("+ 添加库根"));
  await session.waitForText(byTestId("notice-text"), `已添加库根：${library}`);
  await session.waitForOne(`${byTestId("root-block")}//div[normalize-space()=${quoted(library)}]`);
  assert.deepEqual(await session.findAll(byTestId("no-roots")), []);
  // Adding does not scan: the wall stays empty until the next start.
  await session.waitForText(byTestId("result-count"), "0 部");
});

test("dragging the sidebar's edge widens it", async () => {
  const start = await sidebarWidth();
  const handle = await session.waitForOne(byTestId("sidebar-resize"));
  await session.perform([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", duration: 0, origin: handle, x: 0, y: 0 },
        { type: "pointerDown", button: 0 },
        { type: "pointerMove", duration: 0, origin: "pointer", x: DRAG_PX, y: 0 },
        { type: "pointerUp", button: 0 },
      ],
    },
  ]);
  draggedWidth = await waitFor("the wider sidebar", async () => {
    const width = await sidebarWidth();
    return width !== start && width;
  });
  assert.equal(draggedWidth, start + DRAG_PX);
  // Stored once the button is released.
  await waitFor("the stored width", async () => (await storedSidebarWidth()) === `${draggedWidth}`);

  // A real JPEG for the seeded work, drawn by the web view itself.
  const base64 = await session.executeAsync(`
    const canvas = document.createElement("canvas");
    canvas.width = 200;
    canvas.height = 300;
    const context = canvas.getContext("2d");
    context.fillStyle = "#b03a2e";
    context.fillRect(0, 0, 200, 300);
    done(canvas.toDataURL("image/jpeg", 0.9).split(",")[1]);`);
  poster = Buffer.from(base64, "base64");
  assert.equal(poster.subarray(0, 3).toString("hex"), "ffd8ff");
});

test("after a restart the automatic scan puts the root's works on the wall", async () => {
  await endProgram(driver, session);
  session = null;
  mkdirSync(path.join(sandbox.dataDir, "posters"), { recursive: true });
  writeFileSync(path.join(sandbox.dataDir, POSTER_PATH), poster);
  const stamp = sqlText("2026-01-01T00:00:00Z");
  runSql(
    path.join(sandbox.dataDir, "library.db"),
    "INSERT INTO media_items (media_type, title, normalized_name, year, poster_path, created_at, " +
      `updated_at) VALUES ('movie', ${sqlText(POSTER_WORK)}, ${sqlText(POSTER_WORK)}, 2020, ` +
      `${sqlText(POSTER_PATH)}, ${stamp}, ${stamp});`,
  );

  session = await openSession();
  await session.waitForText(byTestId("notice-text"), "自动增量扫描：新增 5、更新 0");
  // The four scanned works and the seeded one.
  await session.waitForText(byTestId("result-count"), "5 部");
  for (const title of ["alpha film", "beta story", "gamma reel", "delta tale", POSTER_WORK]) {
    await session.waitForOne(cardTitle(title));
  }
  await session.waitForText(`${card("alpha film")}//*[@data-testid='version-badge']`, "2 版本");
  const png = await session.saveScreenshot("library-after-scan.png");
  assert.equal(png.subarray(1, 4).toString(), "PNG");
});

test("the sidebar keeps its dragged width across the restart", async () => {
  assert.equal(await storedSidebarWidth(), `${draggedWidth}`);
  assert.equal(await sidebarWidth(), draggedWidth);
});

test("a stored poster shows on its work's card", async () => {
  const image = await waitFor("the poster to load", () =>
    session.executeAsync(
      `const card = [...document.querySelectorAll("[data-testid=movie-card]")]
         .find((element) => element.textContent.includes(arguments[0]));
       const image = card && card.querySelector("img");
       const loaded = image && image.complete && image.naturalWidth > 0;
       const { naturalWidth: width, naturalHeight: height } = image ?? {};
       done(loaded ? { src: image.getAttribute("src"), width, height } : null);`,
      [POSTER_WORK],
    ),
  );
  assert.deepEqual(image, { src: `corvana://localhost/${POSTER_PATH}`, width: 200, height: 300 });
});

test("a card opens its work's detail, whose confirmation stays after reopening", async () => {
  // The title line, not the poster, whose middle holds the play button.
  await session.click(cardTitle("alpha film"));
  await session.waitForText(byTestId("detail-title"), "alpha film（2001）");
  await session.waitForText(`${byTestId("versions-section")}/h2`, "版本（2）");
  assert.equal((await session.findAll(byTestId("version-card"))).length, 2);
  await session.click(button("确认无误"));
  await session.waitForText(byTestId("detail-confirm"), "✓ 已确认");
  await session.click(button("← 返回"));
  await waitFor("the detail to close", async () => {
    return (await session.findAll(byTestId("media-detail"))).length === 0;
  });

  await session.click(cardTitle("alpha film"));
  await session.waitForText(byTestId("detail-title"), "alpha film（2001）");
  await session.waitForText(byTestId("detail-confirm"), "✓ 已确认");
  await session.click(button("← 返回"));
});

test("excluding a folder takes its works off the wall; including it brings them back", async () => {
  // Selected, the root keeps its action row in place; merely hovered, the row would come and go
  // with the pointer and move the tree under it.
  await session.click(byTestId("root-name"));
  await session.click(byTestId("root-chevron"));
  await answerTreeCheckbox("Archive", "不再刮削此目录", "不再刮削");
  await session.waitForText(
    byTestId("notice-text"),
    "已不再刮削「Archive」，从索引移除 2 条记录（磁盘文件保留）。",
  );
  await session.waitForText(byTestId("result-count"), "3 部");
  assert.deepEqual(await session.findAll(card("gamma reel")), []);
  assert.deepEqual(await session.findAll(card("delta tale")), []);

  await answerTreeCheckbox("Archive", "重新纳入并扫描", "扫描并纳入");
  await session.waitForText(
    byTestId("notice-text"),
    "已重新纳入「Archive」，本次扫描新增 2 个文件。",
  );
  await session.waitForText(byTestId("result-count"), "5 部");
  await session.waitForOne(card("gamma reel"));
  await session.waitForOne(card("delta tale"));
});
