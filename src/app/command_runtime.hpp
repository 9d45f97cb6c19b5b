// The command runtime: how the page's calls reach the commands, and on which threads they run.
//
// The desktop shell makes one CommandRuntime at start, registers the managed states as its set-up
// resolves them (manage_paths, then manage_db) and hands it every call of the page with invoke,
// which never waits for a body. Synchronous commands run one at a time on the command thread, in
// the order they arrived; the two that can take minutes (resolve_library_roots, export_backup)
// take their arguments there and run their bodies on the blocking pool. Long commands prepare on
// a small worker pool and run their bodies on the blocking pool, which grows a thread for every
// body that would otherwise wait, so no body ever waits for another. Nothing runs on the caller's
// thread: every reply comes from one of the runtime's threads, exactly once per call.
// The destructor lets every call already made finish and answer, then joins the threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "app/app_handle.hpp"
#include "app/command_result.hpp"
#include "app/command_table.hpp"
#include "app/data_dir.hpp"
#include "db/mod.hpp"

namespace corvana::app {

// The answer the shell hands to the page: ok with the value's JSON text, or the error text.
using CommandAnswer = CommandResult;
using ReplyFn = std::function<void(CommandAnswer)>;

// What a test may set differently; the program uses the defaults.
struct RuntimeOptions {
  ClientFactory build_client;  // empty: scraper::build_tmdb_client
  std::size_t workers = 2;     // threads that prepare long commands
};

class CommandRuntime {
 public:
  explicit CommandRuntime(std::shared_ptr<AppHandle> app);
  CommandRuntime(std::shared_ptr<AppHandle> app, RuntimeOptions options);
  CommandRuntime(const CommandRuntime&) = delete;
  CommandRuntime& operator=(const CommandRuntime&) = delete;
  ~CommandRuntime();  // stops and joins its threads

  void manage_paths(AppPaths paths);  // managed state "paths", registered by setup
  void manage_db(db::DbHandle db);    // managed state "db", registered after paths

  // Takes one call of the page: the command name and the JSON text of its argument object.
  // Never blocks on a body; `reply` is called exactly once, from one of the runtime's threads.
  // An unknown name answers "未知命令：{name}".
  void invoke(std::string name, std::string args_json, ReplyFn reply);

 private:
  class Threads;
  std::unique_ptr<Threads> threads_;
};

}  // namespace corvana::app
