// The command table and the dispatcher: names, managed states and the argument readers.
#include "app/arguments.hpp"
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <set>

#include "harness.hpp"

namespace corvana::app {
namespace {

// The table must hold exactly 51 commands, each name once. Long rows need a task prefix ending in
// a full-width colon and a prepare function, and Sync rows need a sync function.
TEST(CommandTable, HoldsEachCommandOnceWithItsWayOfRunning) {
  const auto table = command_table();
  EXPECT_EQ(table.size(), 51u);
  std::set<std::string_view> names;
  std::size_t long_rows = 0;
  for (const auto& row : table) {
    // insert(...).second is false for a name already seen, which flags a duplicate row.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    if (row.runs == Runs::Long) {
      ++long_rows;
      EXPECT_TRUE(row.task_prefix.ends_with("：")) << row.name;
      EXPECT_NE(row.prepare, nullptr) << row.name;
    } else if (row.runs == Runs::Sync) {
      EXPECT_NE(row.sync, nullptr) << row.name;
    }
  }
  EXPECT_EQ(long_rows, 11u);
  // find_command is dereferenced without a check, so these names must be in the table.
  EXPECT_EQ(find_command("resolve_library_roots")->runs, Runs::SyncOnPool);
  EXPECT_EQ(find_command("export_backup")->runs, Runs::SyncOnPool);
  EXPECT_EQ(table.back().name, "verify_mediainfo");
}

TEST(Dispatch, ANameIsMatchedWholeAndCaseSensitive) {
  Harness h;
  // A different case, a trailing space, hyphens, a shortened name and the empty name are each
  // answered as unknown, with the name echoed.
  for (const char* name : {"List_library_roots", "list_library_roots ", "list-library-roots",
                           "list_library_root", ""}) {
    EXPECT_EQ(h.error(name), "未知命令：" + std::string(name));
  }
  // The exact name runs and answers an empty array, because the fresh catalogue has no roots.
  EXPECT_EQ(h.call("list_library_roots").text, "[]");
}

TEST(Dispatch, AStateNotYetRegisteredIsNamedBeforeAnyArgumentIsRead) {
  Harness no_db({.with_db = false});
  // The state check comes before argument reading: with {} delete_season would otherwise fail on a
  // missing argument, but the answer names the db state instead.
  EXPECT_EQ(no_db.error("delete_season", "{}"), "命令 delete_season 需要的状态 db 尚未就绪");
  // get_config needs neither state, so it still works without db.
  EXPECT_EQ(no_db.call("get_config").ok, true);
  Harness no_paths({.with_paths = false});
  // Even the non-object argument "[]" is not looked at before the missing paths state is reported.
  EXPECT_EQ(no_paths.error("export_backup", "[]"), "命令 export_backup 需要的状态 paths 尚未就绪");
  EXPECT_EQ(no_paths.error("search_tmdb_candidates", R"({"query":"x"})"),
            "命令 search_tmdb_candidates 需要的状态 paths 尚未就绪");
}

// The fixture puts one root, one work and one file in the catalogue, so ids in the arguments could
// reach real rows if a reader let a bad value through.
class ArgumentReaders : public ::testing::Test {
 protected:
  ArgumentReaders() {
    root_ = h_.cat.add_root("u1", "/media/a");
    work_ = h_.cat.add_work({.title = "Heat"});
    file_ = h_.cat.add_file({.root = root_, .work = work_, .path = "Heat.mkv"});
  }
  Harness h_;
  std::int64_t root_ = 0;
  std::int64_t work_ = 0;
  std::int64_t file_ = 0;
};

TEST_F(ArgumentReaders, RefuseWhatDoesNotFitAndNameTheFirstFailingKey) {
  struct Case {
    std::string command;
    std::string args;
    std::string answer;  // the whole error text
  };
  const std::string file = std::to_string(file_);
  // The cases cover: the u32 range (null, -1, 4294967296, 1.5 and 1e0, refused though it is
  // integral); i64 from a string and 9223372036854775808; a missing key; a non-object; truncated
  // JSON; structured queries; the scan-change kinds; array elements reported by position; and
  // 32-bit year overflow.
  const Case cases[] = {
      {"set_file_episode", R"({"videoFileId":)" + file + R"(,"season":null,"episode":1})",
       "命令 set_file_episode 的参数 season 无效：应为 0 到 4294967295 之间的整数，实际为 null"},
      {"set_file_episode", R"({"videoFileId":)" + file + R"(,"season":1,"episode":-1})",
       "命令 set_file_episode 的参数 episode 无效：应为 0 到 4294967295 之间的整数，实际为整数 -1"},
      {"set_file_episode", R"({"videoFileId":)" + file + R"(,"season":1,"episode":4294967296})",
       "命令 set_file_episode 的参数 episode 无效：应为 0 到 4294967295 之间的整数，实际为整数 4294967296"},
      {"set_file_episode", R"({"videoFileId":)" + file + R"(,"season":1,"episode":1.5})",
       "命令 set_file_episode 的参数 episode 无效：应为 0 到 4294967295 之间的整数，实际为带小数或指数的数 1.5"},
      {"set_file_episode", R"({"videoFileId":)" + file + R"(,"season":1,"episode":1e0})",
       "命令 set_file_episode 的参数 episode 无效：应为 0 到 4294967295 之间的整数，实际为带小数或指数的数 1e0"},
      {"remove_library_root", R"({"rootId":"5"})",
       "命令 remove_library_root 的参数 rootId 无效：应为 64 位整数，实际为字符串"},
      {"remove_library_root", R"({"rootId":9223372036854775808})",
       "命令 remove_library_root 的参数 rootId 无效：应为 64 位整数，实际为整数 9223372036854775808"},
      {"remove_library_root", "{}", "命令 remove_library_root 的参数 rootId 无效：缺少该参数"},
      {"remove_library_root", "[1]", "命令 remove_library_root 的参数 rootId 无效：参数不是 JSON 对象"},
      {"remove_library_root", "{\"rootId\":", "命令 remove_library_root 的参数 rootId 无效：参数不是有效的 JSON"},
      {"delete_season", "{}", "命令 delete_season 的参数 mediaItemId 无效：缺少该参数"},
      {"delete_season", R"({"seasonId":true,"mediaItemId":false})",
       "命令 delete_season 的参数 mediaItemId 无效：应为 64 位整数，实际为布尔值 false"},
      {"list_media_items", R"({"query":null})",
       "命令 list_media_items 的参数 query 无效：invalid type: null, expected struct MediaQuery"},
      {"list_media_items", R"({"query":{"sort":"rating"}})",
       "命令 list_media_items 的参数 query 无效：unknown variant `rating`, expected one of `title`, "
       "`year`, `quality`, `addedAt`"},
      {"list_people", R"({"query":null})",
       "命令 list_people 的参数 query 无效：invalid type: null, expected struct PeopleQuery"},
      {"list_scan_changes",
       R"({"since":"","kind":"deleted","onlyUnmatched":false,"limit":1,"offset":0})",
       "命令 list_scan_changes 的参数 kind 无效：应为字符串 added、updated、missing 或 replaced，实际为 "
       "\"deleted\""},
      {"count_scan_changes", R"({"since":"","kind":null,"onlyUnmatched":false})",
       "命令 count_scan_changes 的参数 kind 无效：应为字符串 added、updated、missing 或 replaced，实际为 null"},
      {"cleanup_replaced_files", R"({"videoFileIds":[1,"2"]})",
       "命令 cleanup_replaced_files 的参数 videoFileIds 无效：第 2 个元素应为 64 位整数，实际为字符串"},
      {"cleanup_replaced_files", R"({"videoFileIds":{}})",
       "命令 cleanup_replaced_files 的参数 videoFileIds 无效：应为由 64 位整数组成的数组，实际为对象"},
      {"exclude_path", R"({"rootId":1,"relativePath":7,"isDir":true})",
       "命令 exclude_path 的参数 relativePath 无效：应为字符串，实际为整数 7"},
      {"include_path", R"({"rootId":1,"relativePath":"a"})",
       "命令 include_path 的参数 isDir 无效：缺少该参数"},
      {"search_tmdb_candidates", R"({"query":"x","year":2147483648})",
       "命令 search_tmdb_candidates 的参数 year 无效：应为 32 位整数，实际为整数 2147483648"},
      {"sync_website", "{}", "命令 sync_website 的参数 shellOnly 无效：缺少该参数"},
  };
  // Comparing the catalogue dump before and after the refused calls shows no refusal wrote a row.
  const std::string before = h_.cat.dump_all();
  for (const auto& c : cases) {
    EXPECT_EQ(h_.error(c.command, c.args), c.answer) << c.command << " " << c.args;
  }
  EXPECT_EQ(h_.cat.dump_all(), before);
  // No refused call reached the fake metadata server either.
  EXPECT_TRUE(h_.server().requests().empty());
}

TEST_F(ArgumentReaders, AcceptTheEdgesOfTheirRanges) {
  const std::string file = std::to_string(file_);
  // The range edges 4294967295 and 0 are accepted, and the command answers an integer.
  EXPECT_TRUE(h_.value("set_file_episode", R"({"videoFileId":)" + file +
                                               R"(,"season":4294967295,"episode":0})")
                  .is_number_integer());
  // Both i64 extremes parse and reach the lookup, which answers not-found instead of an argument
  // error.
  EXPECT_EQ(h_.error("get_media_detail", R"({"mediaItemId":9223372036854775807})"),
            "作品不存在（可能已被移除）");
  EXPECT_EQ(h_.error("get_media_detail", R"({"mediaItemId":-9223372036854775808})"),
            "作品不存在（可能已被移除）");
  // "or null": a missing key and null both mean absent.
  const json all = h_.value("list_video_files");
  // With no arguments, every file is listed, which here is the one fixture file.
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(h_.value("list_video_files", R"({"rootId":null})"), all);
  // root_ + 1 names no root, so the list is empty.
  EXPECT_EQ(h_.value("list_video_files", R"({"rootId":)" + std::to_string(root_ + 1) + "}").size(),
            0u);
  // Null season and episode are accepted. Moving to the file's own work reports that work as the
  // source.
  EXPECT_EQ(h_.value("move_video_file", R"({"videoFileId":)" + file + R"(,"targetMediaId":)" +
                                            std::to_string(work_) +
                                            R"(,"season":null,"episode":null})")["sourceMediaItemId"],
            work_);
  // A query object: {} asks for the default wall; the array form reads the fields in order.
  EXPECT_EQ(h_.value("list_media_items", R"({"query":{}})").size(), 1u);
  // The array form gives the search text, three nulls, then sort field and direction, in the
  // query's field order.
  EXPECT_EQ(h_.value("list_media_items", R"({"query":["Heat",null,null,null,"year","desc"]})").size(),
            1u);
  // The catalogue has no people, so the list is empty.
  EXPECT_EQ(h_.value("list_people", R"({"query":{"search":null,"role":null}})"), json::array());
  // Unknown keys are ignored; an escaped key is read after unescaping; the last of a repeated key counts.
  EXPECT_EQ(h_.value("list_video_files", R"({"other":{"rootId":5},"\u0072ootId":5,"rootId":null})")
                .size(),
            1u);
}

// A library root on disk with a video at its top, a destination folder, and nothing else.
class PathArguments : public ::testing::Test {
 protected:
  // Copies a real video into the root before adding it, so the root has one file on disk. The id
  // comes from the add_library_root answer.
  PathArguments() {
    fs::create_directories(root_dir_);
    fs::copy_file(fs::path(CORVANA_FIXTURES_DIR) / "media" / "h264_aac_text.mp4",
                  root_dir_ / "Heat.1995.mp4");
    root_id_ = h_.value("add_library_root",
                        json{{"path", root_dir_.string()}, {"label", nullptr}}.dump())["id"];
  }

  // Every file and folder below `dir`.
  static std::set<std::string> tree(const fs::path& dir) {
    // Full path strings of every entry below `dir`, so a before/after comparison catches any file
    // created, moved or removed.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(e.path().string());
    return out;
  }

  Harness h_;
  testing::TempDir disk_;
  testing::TempDir dest_;
  // disk_ is declared before this member, so it exists when root_dir_ is built from it.
  fs::path root_dir_ = disk_ / "root";
  std::int64_t root_id_ = 0;
};

// The system cuts a path at U+0000, so "{folder}\0x" would act on "{folder}" and "\0" on the root
// itself while every check saw another path. Each command refuses such a path before it does
// anything: no row, no file, no event, nothing revealed.
TEST_F(PathArguments, ANulInAnyPathIsRefusedBeforeAnythingIsDone) {
  // Every (command, key) pair whose argument is read as a path.
  const std::set<std::pair<std::string_view, std::string_view>> path_args = {
      {"add_library_root", "path"},   {"relocate_library_root", "newPath"},
      {"export_backup", "destDir"},   {"reveal_path", "path"},
      {"list_dir_children", "relativePath"}, {"exclude_path", "relativePath"},
      {"include_path", "relativePath"},
  };
  std::set<std::pair<std::string_view, std::string_view>> in_table;
  // Gathered from the table itself, so a new Path argument missing from the list above makes the
  // ASSERT fail.
  for (const CommandRow& row : command_table()) {
    for (const ArgSpec& spec : row.args) {
      if (spec.type == ArgType::Path) in_table.emplace(row.name, spec.key);
    }
  }
  ASSERT_EQ(in_table, path_args) << "every argument that names a path is read as one";

  // The length 2 keeps the NUL and the 'x'. Built from the literal alone, the string would stop at
  // the NUL.
  const std::string cut_folder = dest_.path().string() + std::string("\0x", 2);
  const std::set<std::string> root_before = tree(root_dir_);
  const std::string catalogue_before = h_.cat.dump_all();
  for (const auto& [name, key] : path_args) {
    SCOPED_TRACE(std::string(name));
    json args = json::object();
    // Fills every argument so that only the path can be refused: ids get root_id_, flags true,
    // text "x". relativePath gets a lone NUL, and other paths get the destination folder followed
    // by "\0x".
    for (const ArgSpec& spec : find_command(name)->args) {
      switch (spec.type) {
        case ArgType::Int64: args[std::string(spec.key)] = root_id_; break;
        case ArgType::Bool: args[std::string(spec.key)] = true; break;
        case ArgType::Text: args[std::string(spec.key)] = "x"; break;
        case ArgType::Path:
          args[std::string(spec.key)] = spec.key == "relativePath" ? std::string(1, '\0') : cut_folder;
          break;
        // Any other argument type would leave the call untested, so the test fails on it.
        default: FAIL() << spec.key;
      }
    }
    // The answer names the path key, and nothing else was refused first.
    EXPECT_EQ(h_.error(std::string(name), args.dump()),
              "命令 " + std::string(name) + " 的参数 " + std::string(key) + " 无效：路径中不能含有 NUL 字符");
  }
  // The catalogue, the root's files, the empty destination, the event list and the reveal list are
  // all as they were before.
  EXPECT_EQ(h_.cat.dump_all(), catalogue_before);
  EXPECT_EQ(tree(root_dir_), root_before);
  EXPECT_TRUE(fs::is_empty(dest_.path()));
  EXPECT_TRUE(h_.app->events().empty());
  EXPECT_TRUE(h_.app->revealed().empty());
}

TEST_F(PathArguments, ANulInAPathSettingIsRefusedAndNothingIsSaved) {
  for (const char* key : {"potplayerPath", "webDistDir", "rclonePath", "webSyncTarget"}) {
    SCOPED_TRACE(key);
    // Each path-like setting gets the destination folder followed by "\0x".
    const json args = {{"config", {{key, dest_.path().string() + std::string("\0x", 2)}}}};
    EXPECT_EQ(h_.error("set_config", args.dump()),
              "命令 set_config 的参数 config 无效：设置项 " + std::string(key) + "：路径中不能含有 NUL 字符");
  }
  // No setting was saved, so config.json was never created.
  EXPECT_FALSE(fs::exists(h_.data / "config.json"));
}

TEST(ArgPayload, KeepsEachValuesTextWhateverItHolds) {
  // split keeps each top-level value's raw text. Braces, brackets and escaped quotes inside
  // strings do not end a value, and the spaces around it are dropped.
  const auto p = ArgPayload::split(
      R"( { "a" : "x}\"y" , "b":[1,{"c":"]"}], "c": -0 ,"d":{"e":[]}, "f":null } )");
  ASSERT_FALSE(p.fault());
  EXPECT_EQ(p.find("a"), R"("x}\"y")");
  EXPECT_EQ(p.find("b"), R"([1,{"c":"]"}])");
  // -0 stays as written, not normalised to 0.
  EXPECT_EQ(p.find("c"), "-0");
  EXPECT_EQ(p.find("d"), R"({"e":[]})");
  EXPECT_EQ(p.find("f"), "null");
  // "e" appears only inside d, so it is not a top-level key.
  EXPECT_EQ(p.find("e"), std::nullopt);
  EXPECT_EQ(ArgPayload::split("{}").find("a"), std::nullopt);
  // A payload that is not an object gets kNotObjectPayload, and an invalid UTF-8 byte gets
  // kNotJsonPayload.
  EXPECT_EQ(ArgPayload::split("null").fault(), std::string(kNotObjectPayload));
  EXPECT_EQ(ArgPayload::split("{\"a\":\"\xff\"}").fault(), std::string(kNotJsonPayload));
}

}  // namespace
}  // namespace corvana::app
