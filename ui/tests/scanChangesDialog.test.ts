import { beforeEach, describe, expect, it } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import ScanChangesDialog from "../src/components/ScanChangesDialog.vue";
import type { ScanChangeCounts } from "../src/lib/scanChanges";
import type { FakeTransport } from "./support/fakeTransport";
import { argsSent, fakeBackendPerTest } from "./support/fakeBackend";
import { button, buttonTexts, pointerClick } from "./support/page";
import { scanChange } from "./support/detailRecords";

const backend = fakeBackendPerTest();
let transport: FakeTransport;
beforeEach(() => {
  transport = backend.transport;
  transport.answer("list_scan_changes", []).answer("count_scan_changes", 0);
});

const SINCE = "2024-05-01T08:00:00Z";

function openDialog(counts: Partial<ScanChangeCounts> = {}): VueWrapper {
  return mount(ScanChangesDialog, {
    props: {
      since: SINCE,
      counts: { added: 0, updated: 0, missing: 0, replaced: 0, ...counts },
    },
  });
}

const pages = () => argsSent(transport, "list_scan_changes");

const rows = (count: number, from = 1) => Array.from({ length: count }, (_, i) => scanChange(from + i));

const activeTab = (wrapper: VueWrapper) =>
  wrapper.findAll('[data-testid="scan-changes-tab"]').filter((tab) => tab.classes("text-accent")).map((tab) => tab.text());

describe("ScanChangesDialog", () => {
  it("opens on the first tab with changes and asks for its first page", async () => {
    const wrapper = openDialog({ missing: 3 });
    await flushPromises();
    expect(buttonTexts(wrapper, "scan-changes-tab")).toEqual(["新增 0", "更新 0", "丢失 3", "洗版 0"]);
    expect(activeTab(wrapper)).toEqual(["丢失 3"]);
    expect(pages()).toEqual([
      { since: SINCE, kind: "missing", onlyUnmatched: false, limit: 100, offset: 0 },
    ]);
    expect(transport.invocations().find((c) => c.command === "count_scan_changes")!.args).toEqual({
      since: SINCE,
      kind: "added",
      onlyUnmatched: true,
    });
  });

  it("opens on 新增 when nothing changed and says the list is empty", async () => {
    const wrapper = openDialog();
    expect(wrapper.find('[data-testid="scan-changes-empty"]').exists()).toBe(false);
    await flushPromises();
    expect(activeTab(wrapper)).toEqual(["新增 0"]);
    expect(wrapper.get('[data-testid="scan-changes-empty"]').text()).toBe("本类别无变更。");
    expect(wrapper.find('[data-testid="scan-changes-more"]').exists()).toBe(false);
  });

  it("pages by 100: a full page offers more, an empty next page ends the list", async () => {
    transport.answerOnce("list_scan_changes", rows(100));
    const wrapper = openDialog({ added: 100 });
    await flushPromises();
    expect(wrapper.get('[data-testid="scan-changes-loaded"]').text()).toBe("已加载 100 条");
    transport.hold("list_scan_changes");
    await button(wrapper, "加载更多").trigger("click");
    expect(button(wrapper, "加载中…").element.disabled).toBe(true);
    await button(wrapper, "加载中…").trigger("click");
    expect(pages()).toHaveLength(2);
    expect(pages()[1]).toMatchObject({ offset: 100 });
    transport.pending[0].resolve([]);
    await flushPromises();
    expect(wrapper.find('[data-testid="scan-changes-more"]').exists()).toBe(false);
    expect(wrapper.findAll('[data-testid="scan-change-row"]')).toHaveLength(100);
  });

  it("appends a next page and ends the list on a short one", async () => {
    transport.answerOnce("list_scan_changes", rows(100)).answerOnce("list_scan_changes", rows(3, 101));
    const wrapper = openDialog({ added: 103 });
    await flushPromises();
    await button(wrapper, "加载更多").trigger("click");
    await flushPromises();
    expect(wrapper.get('[data-testid="scan-changes-loaded"]').text()).toBe("已加载 103 条");
    expect(wrapper.find('[data-testid="scan-changes-more"]').exists()).toBe(false);
  });

  it("shows a row's work, year, match state and file, and opens its work", async () => {
    transport.answer("list_scan_changes", [
      scanChange(1, { title: "繁花", year: 2023, matched: false, fileName: null, relativePath: "TV\\繁花\\E01.mkv" }),
      scanChange(2, { title: "英雄", fileName: "Hero.mkv" }),
    ]);
    const wrapper = openDialog({ added: 2 });
    await flushPromises();
    const [unmatched, matched] = wrapper.findAll('[data-testid="scan-change-row"]');
    expect(unmatched.text()).toContain("繁花（2023）");
    expect(unmatched.text()).toContain("未匹配");
    expect(unmatched.classes()).toContain("border-l-amber-500/70");
    expect(unmatched.attributes("title")).toBe("TV\\繁花\\E01.mkv");
    expect(unmatched.get('[data-testid="scan-change-file"]').text()).toBe("TV\\繁花\\E01.mkv");
    expect(matched.text()).not.toContain("未匹配");
    expect(matched.get('[data-testid="scan-change-file"]').text()).toBe("Hero.mkv");
    await matched.trigger("click");
    expect(wrapper.emitted("openMedia")).toEqual([[1002]]);
  });

  it("offers the unmatched new files, which switches to 新增 with only unmatched and loads once", async () => {
    transport.answer("count_scan_changes", 4);
    const wrapper = openDialog({ updated: 2 });
    await flushPromises();
    expect(activeTab(wrapper)).toEqual(["更新 2"]);
    const banner = wrapper.get('[data-testid="scan-changes-banner"]');
    expect(banner.text()).toContain("⚠ 本次新增 4 个未匹配文件（未刮到，多为集号/片名识别不了）——点此逐个手动指认");
    expect(banner.text()).toContain("只看它们 →");

    await banner.trigger("click");
    await flushPromises();
    expect(activeTab(wrapper)).toEqual(["新增 0"]);
    expect(button(wrapper, "✓ 只看未匹配").exists()).toBe(true);
    expect(pages()).toHaveLength(2);
    expect(pages()[1]).toEqual({ since: SINCE, kind: "added", onlyUnmatched: true, limit: 100, offset: 0 });
    expect(wrapper.find('[data-testid="scan-changes-banner"]').exists()).toBe(false);

    await button(wrapper, "✓ 只看未匹配").trigger("click");
    await flushPromises();
    expect(wrapper.find('[data-testid="scan-changes-banner"]').exists()).toBe(true);
    expect(pages()[2]).toMatchObject({ kind: "added", onlyUnmatched: false });
  });

  it("shows no banner when the count fails or is 0", async () => {
    transport.fail("count_scan_changes", "统计扫描变更数失败");
    const wrapper = openDialog({ added: 1 });
    await flushPromises();
    expect(wrapper.find('[data-testid="scan-changes-banner"]').exists()).toBe(false);
    expect(wrapper.find('[data-testid="scan-changes-error"]').exists()).toBe(false);
  });

  it("ends on the last chosen tab's first page when tabs change quickly under deferred answers", async () => {
    transport.hold("list_scan_changes");
    const wrapper = openDialog({ added: 1, updated: 1, missing: 1 });
    await flushPromises();
    await button(wrapper, "更新 1").trigger("click");
    await button(wrapper, "丢失 1").trigger("click");
    await flushPromises();
    const [added, updated, missing] = transport.pendingOf("list_scan_changes");
    expect([added.args.kind, updated.args.kind, missing.args.kind]).toEqual(["added", "updated", "missing"]);
    expect(missing.args.offset).toBe(0);

    missing.resolve([scanChange(3, { title: "丢失的" })]);
    await flushPromises();
    added.resolve([scanChange(1, { title: "新增的" })]);
    updated.reject("查询扫描变更明细失败");
    await flushPromises();
    expect(wrapper.findAll('[data-testid="scan-change-row"]').map((row) => row.text())).toEqual([
      expect.stringContaining("丢失的"),
    ]);
    expect(wrapper.find('[data-testid="scan-changes-error"]').exists()).toBe(false);
    expect(buttonTexts(wrapper, "scan-changes-more")).toEqual([]);
  });

  it("keeps loading while the newest page is outstanding, even when an older one answers", async () => {
    transport.hold("list_scan_changes");
    const wrapper = openDialog({ added: 1, updated: 1 });
    await flushPromises();
    await button(wrapper, "更新 1").trigger("click");
    await flushPromises();
    const [older, newer] = transport.pendingOf("list_scan_changes");
    older.resolve(rows(100));
    await flushPromises();
    expect(wrapper.find('[data-testid="scan-change-row"]').exists()).toBe(false);
    expect(button(wrapper, "加载中…").element.disabled).toBe(true);
    newer.resolve([]);
    await flushPromises();
    expect(wrapper.get('[data-testid="scan-changes-empty"]').text()).toBe("本类别无变更。");
  });

  it("shows a failed page and retries from where the rows end", async () => {
    transport.failOnce("list_scan_changes", "查询扫描变更明细失败: database is locked");
    const wrapper = openDialog({ added: 1 });
    await flushPromises();
    expect(wrapper.get('[data-testid="scan-changes-error"]').text()).toBe("查询扫描变更明细失败: database is locked");
    transport.answerOnce("list_scan_changes", rows(1));
    await button(wrapper, "加载更多").trigger("click");
    await flushPromises();
    expect(pages()[1]).toMatchObject({ kind: "added", offset: 0 });
    expect(wrapper.find('[data-testid="scan-changes-error"]').exists()).toBe(false);
    expect(wrapper.findAll('[data-testid="scan-change-row"]')).toHaveLength(1);
  });

  it("changes nothing when the active tab is clicked, and closes on ✕ and the backdrop", async () => {
    const wrapper = openDialog({ added: 1 });
    await flushPromises();
    await button(wrapper, "新增 1").trigger("click");
    await flushPromises();
    expect(pages()).toHaveLength(1);
    await wrapper.get('[data-testid="dialog-close"]').trigger("click");
    pointerClick(wrapper.get('[data-testid="dialog-backdrop"]').element);
    expect(wrapper.emitted("close")).toHaveLength(2);
  });

  it("stays open on its tab and rows when a press in the box is let go on the backdrop", async () => {
    transport.answer("list_scan_changes", rows(3));
    const wrapper = openDialog({ added: 3, missing: 1 });
    await flushPromises();
    await button(wrapper, "只看未匹配").trigger("click");
    await button(wrapper, "丢失 1").trigger("click");
    await flushPromises();
    const backdrop = wrapper.get('[data-testid="dialog-backdrop"]').element;
    pointerClick(wrapper.findAll('[data-testid="scan-change-file"]')[2].element, backdrop);
    pointerClick(wrapper.get('[data-testid="scan-changes-loaded"]').element, backdrop);
    await flushPromises();
    expect(wrapper.emitted("close")).toBeUndefined();
    expect(wrapper.emitted("openMedia")).toBeUndefined();
    expect(activeTab(wrapper)).toEqual(["丢失 1"]);
    expect(button(wrapper, "✓ 只看未匹配").exists()).toBe(true);
    expect(wrapper.findAll('[data-testid="scan-change-row"]')).toHaveLength(3);

    pointerClick(backdrop);
    expect(wrapper.emitted("close")).toEqual([[]]);
  });
});
