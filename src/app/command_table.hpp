// The command table: one row per command the page can call, as data.
//
// A row names the command, what it needs from the program (the application handle, the managed
// states "paths" and "db", always taken in that order), its JSON arguments in the order they are
// read, how it runs, and its body. The dispatcher (dispatch.hpp) takes the needs and arguments
// into a CommandInput before any body runs; bodies then take their values out of it by key.
//
// How a row runs:
//   Sync            the body runs on the command thread and answers there;
//   SyncOnPool      the arguments are taken on the command thread, in arrival order, and the body
//                   (a drive walk, a backup) runs on the blocking pool so it holds up no other call;
//   Long            a task on the worker pool takes the arguments and runs the short preparatory
//                   steps, then hands the body to the blocking pool; a task that throws anywhere
//                   answers its prefix and "任务异常终止：".
// Prepare functions (SyncOnPool and Long) answer either at once (an argument the body refuses
// early, a missing credential) or with the body to run, which owns everything it was given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/app_handle.hpp"
#include "app/command_result.hpp"
#include "app/data_dir.hpp"
#include "db/media_query.hpp"
#include "db/mod.hpp"
#include "db/people.hpp"
#include "model/app_config.hpp"
#include "scraper/tmdb_client.hpp"

namespace corvana::app {

// Builds the metadata client from the settings; none without a credential. The program uses
// scraper::build_tmdb_client; tests point clients at their loopback server.
using ClientFactory = std::function<std::optional<scraper::TmdbClient>(const model::AppConfig&)>;

// What a command may need besides its JSON arguments.
enum Need : unsigned {
  kNeedApp = 1,    // "app": the application handle
  kNeedPaths = 2,  // "paths": the data folder
  kNeedDb = 4,     // "db": the catalogue
};

enum class ArgType {
  Int64,           // a whole number in the signed 64-bit range
  UInt32,          // a whole number from 0 to 4294967295
  Int32,           // a whole number in the signed 32-bit range
  Bool,            // true or false
  Text,            // a string
  Path,            // a string that names a path or a part of one: no U+0000 in it
  Int64List,       // an array of Int64
  MediaQuery,      // the poster wall's query object
  PeopleQuery,     // the people wall's query object
  ScanChangeKind,  // "added", "updated", "missing" or "replaced"
  AppConfig,       // a whole settings object
};

struct ArgSpec {
  std::string_view key;   // the camelCase JSON key
  ArgType type;           // how its value is read
  bool optional = false;  // "or null": a missing key and null are both absent
};

using ArgValue = std::variant<std::monostate, std::int64_t, std::uint32_t, std::int32_t, bool,
                              std::string, std::vector<std::int64_t>, db::MediaQuery,
                              db::PeopleQuery, db::ScanChangeKind, model::AppConfig>;

// Everything one call was given, taken before its body runs.
class CommandInput {
 public:
  CommandInput(std::shared_ptr<AppHandle> app, std::optional<AppPaths> paths, db::DbHandle db,
               ClientFactory build_client)
      : app_(std::move(app)),
        paths_(std::move(paths)),
        db_(std::move(db)),
        build_client_(std::move(build_client)) {}

  AppHandle& app() const { return *app_; }
  const std::shared_ptr<AppHandle>& app_handle() const { return app_; }
  // The data folder; the row must need "paths".
  const std::filesystem::path& data_dir() const { return paths_.value().data_dir; }
  // The catalogue; the row must need "db".
  db::Db& db() const { return *db_; }
  const db::DbHandle& db_handle() const { return db_; }
  const ClientFactory& build_client() const { return build_client_; }

  void add_arg(std::string_view key, ArgValue value) { args_.emplace_back(key, std::move(value)); }

  // The required argument `key`, moved out.
  template <class T>
  T take(std::string_view key) {
    return std::get<T>(std::move(slot(key)));
  }
  // The "or null" argument `key`, moved out; none when it was absent.
  template <class T>
  std::optional<T> take_optional(std::string_view key) {
    ArgValue& v = slot(key);
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return std::get<T>(std::move(v));
  }

 private:
  ArgValue& slot(std::string_view key);

  std::shared_ptr<AppHandle> app_;
  std::optional<AppPaths> paths_;  // a copy of the managed state, when needed
  db::DbHandle db_;                // a further reference to the one connection, when needed
  ClientFactory build_client_;
  std::vector<std::pair<std::string_view, ArgValue>> args_;  // in table order
};

// A body handed to the blocking pool; it owns what it was given.
using BlockingBody = std::move_only_function<CommandResult()>;
// A preparation's outcome: an answer at once, or the body to run.
using Prepared = std::variant<CommandResult, BlockingBody>;

enum class Runs { Sync, SyncOnPool, Long };

struct CommandRow {
  std::string_view name;                       // matched whole, byte for byte
  unsigned needs = 0;                          // Need bits
  std::vector<ArgSpec> args;                   // in the order they are taken
  Runs runs = Runs::Sync;                      // see Runs
  std::string_view task_prefix;                // Long: the text that opens a task-failure answer
  CommandResult (*sync)(CommandInput&) = nullptr;  // Sync
  Prepared (*prepare)(CommandInput&) = nullptr;    // SyncOnPool and Long
};

// Every command, in the page's order of its map of commands, verify_mediainfo last.
std::span<const CommandRow> command_table();

// The row of `name`, or none.
const CommandRow* find_command(std::string_view name);

}  // namespace corvana::app
