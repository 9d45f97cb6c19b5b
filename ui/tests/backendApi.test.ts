import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  backendApi,
  imageUrl,
  onScanProgress,
  onScrapeProgress,
  onWebSyncProgress,
  pickDirectory,
  pickExecutable,
} from "../src/backend/api";
import { installTransport } from "../src/backend/transport";
import type { AppConfig, MediaQuery } from "../src/backend/types";
import { FakeTransport } from "./support/fakeTransport";

let transport: FakeTransport;

beforeEach(() => {
  transport = new FakeTransport();
  installTransport(transport);
});

afterEach(() => installTransport(null));

const config: AppConfig = {
  potplayerPath: null,
  playerArgs: ["/current"],
  tmdbApiKey: null,
  tmdbLanguage: "zh-CN",
  tmdbProxy: null,
  tmdbIncludeAdult: false,
  webDistDir: null,
  rclonePath: null,
  webSyncTarget: null,
  webSyncMaxDelete: 100,
};
const mediaQuery: MediaQuery = { search: null, mediaType: null, unmatched: null, sort: "title", order: "asc" };

type Api = typeof backendApi;
type Case = { [M in keyof Api]: [M, Parameters<Api[M]>, string, string] }[keyof Api];

// Every method in declaration order: its arguments, the command sent and the JSON object sent
// (key order and explicit nulls included, as the backend reads them).
const wire: Case[] = [
  ["getConfig", [], "get_config", "{}"],
  ["setConfig", [config], "set_config", JSON.stringify({ config })],
  ["listLibraryRoots", [], "list_library_roots", "{}"],
  ["addLibraryRoot", ["/mnt/films", "电影盘"], "add_library_root", '{"path":"/mnt/films","label":"电影盘"}'],
  ["removeLibraryRoot", [3], "remove_library_root", '{"rootId":3}'],
  ["resolveLibraryRoots", [], "resolve_library_roots", "{}"],
  ["relocateLibraryRoot", [3, "/media/usb"], "relocate_library_root", '{"rootId":3,"newPath":"/media/usb"}'],
  ["exportBackup", ["/home/u/backup", true], "export_backup", '{"destDir":"/home/u/backup","includeImages":true}'],
  ["syncWebsite", [], "sync_website", '{"shellOnly":false}'],
  ["updateWebShell", [], "sync_website", '{"shellOnly":true}'],
  ["getExeDir", [], "get_exe_dir", "{}"],
  ["revealPath", ["/tmp/a.zip"], "reveal_path", '{"path":"/tmp/a.zip"}'],
  ["listVideoFiles", [3], "list_video_files", '{"rootId":3}'],
  ["listDirChildren", [3, null], "list_dir_children", '{"rootId":3,"relativePath":null}'],
  ["listExclusions", [3], "list_exclusions", '{"rootId":3}'],
  ["excludePath", [3, "a\\b", true], "exclude_path", '{"rootId":3,"relativePath":"a\\\\b","isDir":true}'],
  ["includePath", [3, "a\\b", false], "include_path", '{"rootId":3,"relativePath":"a\\\\b","isDir":false}'],
  ["listMediaItems", [mediaQuery], "list_media_items", JSON.stringify({ query: mediaQuery })],
  ["listMediaTypes", [], "list_media_types", "{}"],
  ["listCountries", [], "list_countries", "{}"],
  ["getMediaDetail", [7], "get_media_detail", '{"mediaItemId":7}'],
  ["getMediaCredits", [7], "get_media_credits", '{"mediaItemId":7}'],
  ["getPersonDetail", [9], "get_person_detail", '{"personId":9}'],
  ["listPeople", [{ search: null, role: "cast" }], "list_people", '{"query":{"search":null,"role":"cast"}}'],
  ["playFile", [11], "play_file", '{"videoFileId":11}'],
  ["playMediaItem", [7], "play_media_item", '{"mediaItemId":7}'],
  ["playEpisode", [12], "play_episode", '{"episodeId":12}'],
  ["revealVideoFile", [11], "reveal_video_file", '{"videoFileId":11}'],
  ["openInFolder", [11], "open_in_folder", '{"videoFileId":11}'],
  ["cleanupReplacedFiles", [[1, 2]], "cleanup_replaced_files", '{"videoFileIds":[1,2]}'],
  ["scanLibrary", [3], "scan_library", '{"rootId":3}'],
  ["scanLibraryIfOnline", [3], "scan_library_if_online", '{"rootId":3}'],
  [
    "listScanChanges",
    ["2024-05-01T10:00:00Z", "added", true, 50, 100],
    "list_scan_changes",
    '{"since":"2024-05-01T10:00:00Z","kind":"added","onlyUnmatched":true,"limit":50,"offset":100}',
  ],
  [
    "countScanChanges",
    ["2024-05-01T10:00:00Z", "missing", false],
    "count_scan_changes",
    '{"since":"2024-05-01T10:00:00Z","kind":"missing","onlyUnmatched":false}',
  ],
  ["clearIndex", [], "clear_index", "{}"],
  ["searchTmdbCandidates", ["沙丘", 2021], "search_tmdb_candidates", '{"query":"沙丘","year":2021}'],
  ["lookupTmdbById", ["https://x/movie/438631"], "lookup_tmdb_by_id", '{"input":"https://x/movie/438631"}'],
  ["applyTmdbMatch", [7, 438631, "movie"], "apply_tmdb_match", '{"mediaItemId":7,"tmdbId":438631,"mediaType":"movie"}'],
  ["mergeMediaInto", [7, 8], "merge_media_into", '{"fromId":7,"intoId":8}'],
  ["createMediaFromTmdb", [438631, "movie", "沙丘"], "create_media_from_tmdb", '{"tmdbId":438631,"mediaType":"movie","title":"沙丘"}'],
  ["rescrapeUnmatched", [], "rescrape_unmatched", "{}"],
  ["resetUnconfirmedMatches", [], "reset_unconfirmed_matches", "{}"],
  ["resetMatchesToUnmatched", [[7, 8]], "reset_matches_to_unmatched", '{"mediaItemIds":[7,8]}'],
  ["setMediaConfirmed", [7, true], "set_media_confirmed", '{"mediaItemId":7,"confirmed":true}'],
  ["deleteMediaItem", [7, false], "delete_media_item", '{"mediaItemId":7,"excludeFiles":false}'],
  ["setFileEpisode", [11, 1, 2], "set_file_episode", '{"videoFileId":11,"season":1,"episode":2}'],
  ["deleteVideoFile", [11], "delete_video_file", '{"videoFileId":11}'],
  ["moveVideoFile", [11, 8, null, null], "move_video_file", '{"videoFileId":11,"targetMediaId":8,"season":null,"episode":null}'],
  ["setMediaEpisodic", [7, false], "set_media_episodic", '{"mediaItemId":7,"episodic":false}'],
  ["resplitEpisodesByFilename", [7], "resplit_episodes_by_filename", '{"mediaItemId":7}'],
  ["deleteSeason", [7, 4], "delete_season", '{"mediaItemId":7,"seasonId":4}'],
];

describe("backendApi commands", () => {
  it("has the 51 methods in declaration order, sending 50 distinct commands", () => {
    expect(Object.keys(backendApi)).toEqual(wire.map(([method]) => method));
    expect(new Set(wire.map(([, , command]) => command)).size).toBe(50);
    expect(Object.isFrozen(backendApi)).toBe(true);
  });

  it.each(wire)("%s sends its command with its arguments", async (method, args, command, json) => {
    transport.answer(command, { answered: command });
    const call = backendApi[method] as (...a: unknown[]) => Promise<unknown>;
    await expect(call(...args)).resolves.toEqual({ answered: command });
    expect(transport.calls).toHaveLength(1);
    const [sent] = transport.invocations();
    expect(sent.command).toBe(command);
    expect(JSON.stringify(sent.args)).toBe(json);
  });

  it("sends year null when a search gives a query alone", async () => {
    await backendApi.searchTmdbCandidates("Heat");
    expect(JSON.stringify(transport.invocations()[0].args)).toBe('{"query":"Heat","year":null}');
  });

  it("sends label null for a root added without a label", async () => {
    await backendApi.addLibraryRoot("/mnt/films", null);
    expect(JSON.stringify(transport.invocations()[0].args)).toBe('{"path":"/mnt/films","label":null}');
  });

  it("publishes and updates the web shell through one command that differs in shellOnly", async () => {
    await backendApi.syncWebsite();
    await backendApi.updateWebShell();
    expect(transport.invocations()).toEqual([
      { command: "sync_website", args: { shellOnly: false } },
      { command: "sync_website", args: { shellOnly: true } },
    ]);
  });

  it("rejects with the backend's text unchanged", async () => {
    const message = "库根路径不可访问（盘是否离线？）：/mnt/films: No such file or directory (os error 2)";
    transport.fail("scan_library", message);
    const failure = await backendApi.scanLibrary(3).then(
      () => null,
      (error: unknown) => error,
    );
    expect(failure).toBe(message);
  });
});

describe("progress events", () => {
  const subscriptions = [
    ["scan://progress", onScanProgress, { scanned: 3, currentRelative: "电影\\a.mkv" }],
    ["scrape://progress", onScrapeProgress, { title: "Heat", status: "matched", matchedTitle: "盗火线", error: null }],
    ["web-sync://progress", onWebSyncProgress, { phase: "generating", message: "生成数据" }],
  ] as const;

  it.each(subscriptions)("%s hands the payload alone to the callback until unsubscribed", async (event, subscribe, payload) => {
    const received: unknown[] = [];
    const unsubscribe = await subscribe((p: unknown) => received.push(p));
    expect(transport.calls).toEqual([{ kind: "listen", event, listenerId: 1 }]);

    transport.emit(event, payload);
    transport.emit("some-other://progress", { scanned: 99 });
    expect(received).toEqual([payload]);

    unsubscribe();
    expect(transport.calls.at(-1)).toEqual({ kind: "unlisten", event, listenerId: 1 });
    // A payload that was already on its way when the page unsubscribed is not delivered.
    transport.handlerOf(1)(payload);
    expect(received).toHaveLength(1);

    unsubscribe();
    expect(transport.calls.filter((call) => call.kind === "unlisten")).toHaveLength(1);
  });

  it("rejects when the shell refuses the subscription, leaving no listener", async () => {
    transport.listenError = "not allowed";
    await expect(onScanProgress(() => {})).rejects.toBe("not allowed");
    expect(transport.calls).toEqual([]);
  });
});

describe("native pickers", () => {
  it("opens the folder picker with its default title, or the caller's folder and title", async () => {
    transport.pickerAnswer = "/mnt/films";
    await expect(pickDirectory()).resolves.toBe("/mnt/films");
    await expect(pickDirectory("/srv/site", "选择网站目录")).resolves.toBe("/mnt/films");
    expect(transport.calls).toEqual([
      { kind: "openPicker", options: { directory: true, title: "选择媒体库目录", defaultPath: null, filters: [] } },
      { kind: "openPicker", options: { directory: true, title: "选择网站目录", defaultPath: "/srv/site", filters: [] } },
    ]);
  });

  it("opens the file picker for any file, since Linux programs carry no extension", async () => {
    transport.pickerAnswer = "/usr/bin/rclone";
    await expect(pickExecutable()).resolves.toBe("/usr/bin/rclone");
    await pickExecutable("选择 rclone");
    expect(transport.calls).toEqual([
      { kind: "openPicker", options: { directory: false, title: "选择可执行文件", defaultPath: null, filters: [] } },
      { kind: "openPicker", options: { directory: false, title: "选择 rclone", defaultPath: null, filters: [] } },
    ]);
  });

  it.each([[null], [undefined], [["/a", "/b"]], [{ path: "/a" }]])("treats the answer %j as a cancel and sends no command", async (answer) => {
    transport.pickerAnswer = answer;
    await expect(pickDirectory()).resolves.toBeNull();
    await expect(pickExecutable()).resolves.toBeNull();
    expect(transport.invocations()).toEqual([]);
  });
});

describe("imageUrl", () => {
  it.each([
    ["", null],
    [null, null],
    [undefined, null],
    ["posters/438631.jpg", "corvana://localhost/posters/438631.jpg"],
    ["/posters/438631.jpg", "corvana://localhost/posters/438631.jpg"],
    ["//posters/x.jpg", "corvana://localhost/posters/x.jpg"],
    ["people/a b.jpg", "corvana://localhost/people/a b.jpg"],
  ])("%j gives %j", (path, expected) => {
    expect(imageUrl(path)).toBe(expected);
  });
});
