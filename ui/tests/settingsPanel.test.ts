import { beforeEach, describe, expect, it } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import SettingsPanel from "../src/components/SettingsPanel.vue";
import { WEB_SYNC_PROGRESS_EVENT } from "../src/backend/api";
import type { AppConfig, WebSyncResult } from "../src/backend/types";
import type { FakeTransport } from "./support/fakeTransport";
import { argsSent, fakeBackendPerTest } from "./support/fakeBackend";
import { button } from "./support/page";
import { answer, currentQuestion } from "./support/questions";

const backend = fakeBackendPerTest();
let transport: FakeTransport;
beforeEach(() => (transport = backend.transport));

const sent = (command: string) => argsSent(transport, command);

const stored: AppConfig = {
  potplayerPath: "/usr/bin/mpv",
  playerArgs: ["--fs"],
  tmdbApiKey: "key",
  tmdbLanguage: "ja-JP",
  tmdbProxy: null,
  tmdbIncludeAdult: false,
  webDistDir: null,
  rclonePath: null,
  webSyncTarget: " vps:/srv/site ",
  webSyncMaxDelete: 100,
};

const published: WebSyncResult = {
  target: "vps:/srv/site",
  webDist: "/opt/corvana/web-dist",
  mediaCount: 12,
  peopleCount: 340,
  shellUploaded: true,
  lastStats: "",
};

function openPanel(config: AppConfig = stored): VueWrapper {
  return mount(SettingsPanel, { props: { config }, attachTo: document.body });
}

const field = (wrapper: VueWrapper, id: string) => wrapper.get<HTMLInputElement>(`#${id}`);
const publishButton = (wrapper: VueWrapper) => wrapper.get('[data-testid="settings-publish"]');
const shellButton = (wrapper: VueWrapper) => wrapper.get('[data-testid="settings-update-shell"]');
const shown = (wrapper: VueWrapper, testId: string) =>
  wrapper.find(`[data-testid="${testId}"]`).exists()
    ? wrapper.get(`[data-testid="${testId}"]`).text()
    : null;

async function openTab(wrapper: VueWrapper, label: string): Promise<void> {
  const tab = wrapper.findAll('[data-testid="settings-tab"]').find((t) => t.text().includes(label));
  await tab!.trigger("click");
}

async function startPublish(wrapper: VueWrapper, shellOnly = false): Promise<void> {
  await (shellOnly ? shellButton(wrapper) : publishButton(wrapper)).trigger("click");
  await flushPromises();
}

/** What the page shell does with `persisted`: the panel gets the stored configuration back. */
async function actAsPageShell(wrapper: VueWrapper): Promise<void> {
  const persisted = wrapper.emitted<[AppConfig]>("persisted") ?? [];
  if (persisted.length > 0) await wrapper.setProps({ config: persisted[persisted.length - 1][0] });
}

describe("SettingsPanel tabs and closing", () => {
  it("offers the four tabs in order and starts on the player", () => {
    const wrapper = openPanel();
    const tabs = wrapper.findAll('[data-testid="settings-tab"]').map((tab) => tab.text());
    expect(tabs).toEqual(["▶播放器", "🎬刮削（TMDB）", "🌐网页发布", "🗄备份"]);
    expect(field(wrapper, "settings-player-path").isVisible()).toBe(true);
    expect(field(wrapper, "settings-target").isVisible()).toBe(false);
    wrapper.unmount();
  });

  it("saves the drafts of every tab, kept while switching, with the settings it has no control for", async () => {
    const wrapper = openPanel();
    await field(wrapper, "settings-player-path").setValue("  /opt/vlc/vlc ");
    await openTab(wrapper, "刮削");
    await field(wrapper, "settings-api-key").setValue("   ");
    await field(wrapper, "settings-proxy").setValue("http://127.0.0.1:7890");
    await wrapper.get('[data-testid="settings-include-adult"]').setValue(true);
    await openTab(wrapper, "网页发布");
    await field(wrapper, "settings-max-delete").setValue("0");
    await openTab(wrapper, "播放器");
    expect(field(wrapper, "settings-player-path").element.value).toBe("  /opt/vlc/vlc ");

    await button(wrapper, "保存").trigger("click");
    expect(wrapper.emitted("save")).toEqual([
      [
        {
          ...stored,
          potplayerPath: "/opt/vlc/vlc",
          tmdbApiKey: null,
          tmdbProxy: "http://127.0.0.1:7890",
          tmdbIncludeAdult: true,
          webSyncTarget: "vps:/srv/site",
          webSyncMaxDelete: 100,
        },
      ],
    ]);
    expect(transport.invocations()).toEqual([]);
    expect(wrapper.emitted("close")).toBeUndefined();
    wrapper.unmount();
  });

  it("closes only through 取消 and ✕, never by Escape or a click on the backdrop", async () => {
    const wrapper = openPanel();
    await field(wrapper, "settings-player-path").trigger("keydown", { key: "Escape" });
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await wrapper.get('[data-testid="settings-backdrop"]').trigger("click");
    await flushPromises();
    expect(wrapper.emitted("close")).toBeUndefined();

    await button(wrapper, "取消").trigger("click");
    await wrapper.get('[data-testid="settings-close"]').trigger("click");
    expect(wrapper.emitted("close")).toEqual([[], []]);
    expect(wrapper.emitted("save")).toBeUndefined();
    wrapper.unmount();
  });

  it("starts the drafts again whenever the configuration is replaced", async () => {
    const wrapper = openPanel();
    await openTab(wrapper, "网页发布");
    await field(wrapper, "settings-target").setValue("typed:/but/not/saved");
    await wrapper.setProps({ config: { ...stored, webSyncTarget: null, rclonePath: "/opt/rclone" } });
    expect(field(wrapper, "settings-target").element.value).toBe("");
    expect(field(wrapper, "settings-rclone-path").element.value).toBe("/opt/rclone");
    expect(field(wrapper, "settings-site-dir").isVisible()).toBe(true);
    wrapper.unmount();
  });
});

describe("SettingsPanel pickers", () => {
  it("puts a chosen program into its draft and keeps the draft when the picker is cancelled", async () => {
    const wrapper = openPanel();
    transport.pickerAnswer = "/usr/local/bin/mpv";
    await wrapper.get('[data-testid="settings-player-path-pick"]').trigger("click");
    await flushPromises();
    expect(field(wrapper, "settings-player-path").element.value).toBe("/usr/local/bin/mpv");

    transport.pickerAnswer = null;
    await wrapper.get('[data-testid="settings-player-path-pick"]').trigger("click");
    await flushPromises();
    expect(field(wrapper, "settings-player-path").element.value).toBe("/usr/local/bin/mpv");

    await openTab(wrapper, "网页发布");
    await wrapper.get('[data-testid="settings-rclone-path-pick"]').trigger("click");
    await field(wrapper, "settings-site-dir").setValue("  /srv/web-dist ");
    await wrapper.get('[data-testid="settings-site-dir-pick"]').trigger("click");
    await field(wrapper, "settings-site-dir").setValue(" ");
    await wrapper.get('[data-testid="settings-site-dir-pick"]').trigger("click");
    await flushPromises();
    const pickers = transport.calls.flatMap((call) => (call.kind === "openPicker" ? [call.options] : []));
    expect(pickers.map(({ directory, title, defaultPath }) => [directory, title, defaultPath])).toEqual([
      [false, "选择播放器可执行文件", null],
      [false, "选择播放器可执行文件", null],
      [false, "选择 rclone 可执行文件", null],
      [true, "选择 web-dist 目录", "/srv/web-dist"],
      [true, "选择 web-dist 目录", null],
    ]);
    wrapper.unmount();
  });
});

describe("SettingsPanel publishing", () => {
  it("asks for the remote target first and then neither asks nor stores anything", async () => {
    const wrapper = openPanel({ ...stored, webSyncTarget: "\u3000 " });
    await openTab(wrapper, "网页发布");
    for (const shellOnly of [false, true]) {
      await startPublish(wrapper, shellOnly);
      expect(shown(wrapper, "settings-publish-error")).toBe(
        "请先填写 rclone 远端目标（如 corvana-vps:/var/www/corvana）。",
      );
      expect(() => currentQuestion()).toThrow();
    }
    expect(transport.invocations()).toEqual([]);
    expect(wrapper.emitted("persisted")).toBeUndefined();
    wrapper.unmount();
  });

  it("stores and sends nothing when the question is answered with 取消", async () => {
    const wrapper = openPanel();
    await startPublish(wrapper);
    expect(currentQuestion()).toEqual({
      title: "发布网页版",
      message:
        "将把最新展示数据发布到远端：\nvps:/srv/site\n\n数据 / 图片会更新，已删除的作品也会从线上移除（受「删除上限」保护）。\n确定发布？",
      okLabel: "发布",
      cancelLabel: "取消",
    });
    await answer(false);
    expect(transport.invocations()).toEqual([]);
    expect(wrapper.emitted("persisted")).toBeUndefined();
    expect(publishButton(wrapper).text()).toBe("发布网页版…");
    wrapper.unmount();
  });

  it("stores every draft, reports it, then publishes and shows the result", async () => {
    transport.hold("sync_website");
    const wrapper = openPanel();
    await field(wrapper, "settings-player-path").setValue(" /opt/mpv ");
    await openTab(wrapper, "网页发布");
    await field(wrapper, "settings-max-delete").setValue("2.9");
    await startPublish(wrapper);
    await answer(true);

    const expected = { ...stored, potplayerPath: "/opt/mpv", webSyncTarget: "vps:/srv/site", webSyncMaxDelete: 2 };
    expect(sent("set_config")).toEqual([{ config: expected }]);
    expect(wrapper.emitted("persisted")).toEqual([[expected]]);
    expect(sent("sync_website")).toEqual([{ shellOnly: false }]);
    expect(publishButton(wrapper).text()).toBe("处理中…");
    expect(publishButton(wrapper).attributes("disabled")).toBeDefined();
    expect(shellButton(wrapper).attributes("disabled")).toBeDefined();

    // The page shell takes the stored configuration; the drafts now hold the trimmed values.
    await actAsPageShell(wrapper);
    expect(field(wrapper, "settings-player-path").element.value).toBe("/opt/mpv");

    transport.pendingOf("sync_website")[0].resolve(published);
    await flushPromises();
    expect(shown(wrapper, "settings-publish-result")).toBe("已发布到 vps:/srv/site：作品 12 / 影人 340。");
    expect(shown(wrapper, "settings-publish-error")).toBeNull();
    expect(shown(wrapper, "settings-progress")).toBeNull();
    expect(publishButton(wrapper).text()).toBe("发布网页版…");
    expect(publishButton(wrapper).attributes("disabled")).toBeUndefined();
    wrapper.unmount();
  });

  it("publishes nothing when storing the settings fails", async () => {
    transport.fail("set_config", "写入配置文件失败：/data/config.json.tmp: No space left on device");
    const wrapper = openPanel();
    await openTab(wrapper, "网页发布");
    await startPublish(wrapper);
    await answer(true);
    expect(sent("sync_website")).toEqual([]);
    expect(wrapper.emitted("persisted")).toBeUndefined();
    expect(shown(wrapper, "settings-publish-error")).toBe(
      "写入配置文件失败：/data/config.json.tmp: No space left on device",
    );
    expect(shown(wrapper, "settings-progress")).toBeNull();
    expect(publishButton(wrapper).attributes("disabled")).toBeUndefined();
    wrapper.unmount();
  });

  it("shows a failed publish with its line breaks and clears the last result on the next try", async () => {
    transport.answerOnce("sync_website", published);
    transport.failOnce("sync_website", "rclone sync 失败（退出码 9）：\nERROR : too many deletes");
    const wrapper = openPanel();
    await openTab(wrapper, "网页发布");
    await startPublish(wrapper);
    await answer(true);
    expect(shown(wrapper, "settings-publish-result")).not.toBeNull();
    await startPublish(wrapper);
    await answer(true);
    expect(shown(wrapper, "settings-publish-result")).toBeNull();
    const error = wrapper.get('[data-testid="settings-publish-error"]');
    expect(error.element.textContent).toBe("rclone sync 失败（退出码 9）：\nERROR : too many deletes");
    expect(error.classes()).toContain("whitespace-pre-wrap");
    wrapper.unmount();
  });

  it("adds the sentence about the missing shell when the shell was not uploaded", async () => {
    transport.answer("sync_website", { ...published, shellUploaded: false });
    const wrapper = openPanel();
    await openTab(wrapper, "网页发布");
    await startPublish(wrapper);
    await answer(true);
    expect(shown(wrapper, "settings-publish-result")).toBe(
      "已发布到 vps:/srv/site：作品 12 / 影人 340。（本次未含 App 外壳，只更新了数据/图片，沿用远端已有外壳；首次发布请先 网页外壳的构建命令 再发一次。）",
    );
    wrapper.unmount();
  });

  it("updates the web shell alone after its own question and names only the target", async () => {
    transport.answer("sync_website", { ...published, mediaCount: 0, peopleCount: 0, shellUploaded: true });
    const wrapper = openPanel();
    await openTab(wrapper, "网页发布");
    await startPublish(wrapper, true);
    expect(currentQuestion()).toEqual({
      title: "仅更新网页界面",
      message:
        "将更新远端的网页界面（外壳）到：\nvps:/srv/site\n\n不改动线上数据 / 图片。\n（需已先在项目里跑过 网页外壳的构建命令 生成新外壳。）\n确定更新？",
      okLabel: "更新",
      cancelLabel: "取消",
    });
    await answer(true);
    expect(sent("sync_website")).toEqual([{ shellOnly: true }]);
    expect(shown(wrapper, "settings-publish-result")).toBe("网页界面已更新到 vps:/srv/site。");
    wrapper.unmount();
  });

  it("shows the export's progress as it comes and marks every upload line", async () => {
    transport.hold("sync_website");
    const wrapper = openPanel();
    await openTab(wrapper, "网页发布");
    await startPublish(wrapper);
    await answer(true);
    expect(shown(wrapper, "settings-progress")).toBe("准备发布…");

    const lines: string[] = [];
    for (const payload of [
      { phase: "generating", message: "正在生成网页数据…" },
      { phase: "uploading", message: "同步数据…" },
      { phase: "uploading", message: "Transferred: 3 / 3, 100%" },
    ]) {
      transport.emit(WEB_SYNC_PROGRESS_EVENT, payload);
      await flushPromises();
      lines.push(shown(wrapper, "settings-progress")!);
    }
    expect(lines).toEqual(["正在生成网页数据…", "上传中：同步数据…", "上传中：Transferred: 3 / 3, 100%"]);

    transport.pendingOf("sync_website")[0].resolve(published);
    await flushPromises();
    expect(shown(wrapper, "settings-progress")).toBeNull();
    wrapper.unmount();
  });

  it("starts a shell update with its own line, reads 发布中… for an empty line and starts no second publish meanwhile", async () => {
    transport.hold("sync_website");
    const wrapper = openPanel();
    await openTab(wrapper, "网页发布");
    await startPublish(wrapper, true);
    await answer(true);
    expect(shown(wrapper, "settings-progress")).toBe("更新网页界面…");
    transport.emit(WEB_SYNC_PROGRESS_EVENT, { phase: "uploading", message: "" });
    await flushPromises();
    expect(shown(wrapper, "settings-progress")).toBe("上传中：");
    transport.emit(WEB_SYNC_PROGRESS_EVENT, { phase: "generating", message: "" });
    await flushPromises();
    expect(shown(wrapper, "settings-progress")).toBe("发布中…");

    await startPublish(wrapper);
    expect(() => currentQuestion()).toThrow();
    expect(sent("set_config")).toHaveLength(1);
    wrapper.unmount();
  });

  it("listens to the progress events only while mounted", async () => {
    const wrapper = openPanel();
    await flushPromises();
    const listens = transport.calls.filter((call) => call.kind === "listen");
    expect(listens).toEqual([{ kind: "listen", event: WEB_SYNC_PROGRESS_EVENT, listenerId: 1 }]);
    wrapper.unmount();
    expect(transport.calls.filter((call) => call.kind === "unlisten")).toEqual([
      { kind: "unlisten", event: WEB_SYNC_PROGRESS_EVENT, listenerId: 1 },
    ]);
  });
});

describe("SettingsPanel backup", () => {
  async function exportNow(wrapper: VueWrapper): Promise<void> {
    await wrapper.get('[data-testid="settings-export"]').trigger("click");
    await flushPromises();
  }

  it("picks the folder starting beside the program and exports there", async () => {
    transport
      .answer("get_exe_dir", "/opt/corvana")
      .answer("export_backup", "/home/u/backups/corvana-backup-20240501-101010.zip");
    transport.pickerAnswer = "/home/u/backups";
    const wrapper = openPanel();
    await openTab(wrapper, "备份");
    await wrapper.get('[data-testid="settings-include-images"]').setValue(true);
    await exportNow(wrapper);

    const picker = transport.calls.find((call) => call.kind === "openPicker");
    expect(picker).toMatchObject({
      options: { directory: true, title: "选择备份保存位置", defaultPath: "/opt/corvana" },
    });
    expect(sent("export_backup")).toEqual([{ destDir: "/home/u/backups", includeImages: true }]);
    expect(shown(wrapper, "settings-backup-path")).toBe(
      "已导出到：/home/u/backups/corvana-backup-20240501-101010.zip",
    );
    expect(sent("set_config")).toEqual([]);

    await button(wrapper, "打开所在目录").trigger("click");
    await flushPromises();
    expect(sent("reveal_path")).toEqual([{ path: "/home/u/backups/corvana-backup-20240501-101010.zip" }]);
    wrapper.unmount();
  });

  it("keeps the previous archive on screen when the picker is cancelled", async () => {
    transport.answer("export_backup", "/b/corvana-backup-20240501-101010.zip");
    transport.pickerAnswer = "/b";
    const wrapper = openPanel();
    await openTab(wrapper, "备份");
    await exportNow(wrapper);

    transport.pickerAnswer = null;
    await exportNow(wrapper);
    expect(sent("export_backup")).toHaveLength(1);
    expect(shown(wrapper, "settings-backup-path")).toBe("已导出到：/b/corvana-backup-20240501-101010.zip");
    wrapper.unmount();
  });

  it("opens the picker without a start folder when the program's folder is unknown", async () => {
    transport.fail("get_exe_dir", "获取当前可执行文件路径失败");
    const wrapper = openPanel();
    await openTab(wrapper, "备份");
    await exportNow(wrapper);
    const picker = transport.calls.find((call) => call.kind === "openPicker");
    expect(picker).toMatchObject({ options: { directory: true, defaultPath: null } });
    expect(shown(wrapper, "settings-backup-error")).toBeNull();
    wrapper.unmount();
  });

  it("clears the last archive when a new export starts and shows its failure", async () => {
    transport.answerOnce("export_backup", "/b/first.zip");
    transport.failOnce("export_backup", "创建备份文件失败：/b/second.zip: Read-only file system");
    transport.pickerAnswer = "/b";
    const wrapper = openPanel();
    await openTab(wrapper, "备份");
    await exportNow(wrapper);
    transport.hold("export_backup");
    await exportNow(wrapper);
    expect(shown(wrapper, "settings-backup-path")).toBeNull();
    expect(wrapper.get('[data-testid="settings-export"]').text()).toBe("导出中…");
    await exportNow(wrapper);
    expect(transport.pendingOf("export_backup")).toHaveLength(1);

    transport.pendingOf("export_backup")[0].reject("创建备份文件失败：/b/second.zip: Read-only file system");
    await flushPromises();
    expect(shown(wrapper, "settings-backup-error")).toBe(
      "创建备份文件失败：/b/second.zip: Read-only file system",
    );
    expect(wrapper.get('[data-testid="settings-export"]').text()).toBe("导出备份…");
    wrapper.unmount();
  });

  it("shows a failed reveal in the backup error", async () => {
    transport.answer("export_backup", "/b/a.zip").fail("reveal_path", "打开所在目录失败：no file manager");
    transport.pickerAnswer = "/b";
    const wrapper = openPanel();
    await openTab(wrapper, "备份");
    await exportNow(wrapper);
    await button(wrapper, "打开所在目录").trigger("click");
    await flushPromises();
    expect(shown(wrapper, "settings-backup-error")).toBe("打开所在目录失败：no file manager");
    wrapper.unmount();
  });
});

describe("SettingsPanel texts for Linux", () => {
  it("describes the player search and the data folder as they are on Linux", async () => {
    const wrapper = openPanel();
    expect(wrapper.text()).toContain("播放器可执行文件路径");
    expect(field(wrapper, "settings-player-path").attributes("placeholder")).toBe("留空则自动探测（mpv、vlc）");
    expect(wrapper.text()).toContain("留空时会在 PATH 中依次查找 mpv、vlc。");

    const steps = wrapper.findAll('[data-testid="settings-restore-steps"] li');
    expect(steps[1].text()).toBe(
      "找到数据目录：便携版为 Corvana 程序同级的 data/；若装在系统目录或只读目录则为 $XDG_DATA_HOME/Corvana/data（通常是 ~/.local/share/Corvana/data；启动时控制台会打印实际路径）。",
    );
    expect(steps[1].get("strong").text()).toBe("Corvana 程序同级的 data/");
    expect(steps[2].text()).toBe(
      "把备份 zip 里的内容解压进 data/，覆盖同名项（library.db、 config.json、posters/、people/）。",
    );
    expect(steps[3].get("strong").text()).toBe("删除 data/ 里旧的 library.db-wal 和 library.db-shm");
    // The shell is built outside the program: the web help names its build command, in code style.
    expect(wrapper.text().split("网页外壳的构建命令")).toHaveLength(4);
    expect(wrapper.findAll("code").filter((c) => c.text() === "网页外壳的构建命令")).toHaveLength(3);
    wrapper.unmount();
  });
});
