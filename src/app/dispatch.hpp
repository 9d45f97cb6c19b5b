// dispatch_invoke: every call of the page, from its name to its one answer.
//
// A call is matched against the command table by its whole name, byte for byte; an unknown name
// answers "未知命令：{name}". Otherwise the needs and arguments of the row are taken in table order
// (take_input); the first that fails answers at once and no body runs: a managed state not yet
// registered answers "命令 {name} 需要的状态 {key} 尚未就绪", an argument that is missing, null
// where null is not allowed, of the wrong type or out of range answers
// "命令 {name} 的参数 {key} 无效：{reason}".
//
// Where each step runs is the Executors' business (the CommandRuntime's threads): a Sync row on
// the command thread; a SyncOnPool row takes its arguments there and runs its body on the
// blocking pool; a Long row prepares on a worker and runs its body on the blocking pool. Every
// call is answered exactly once, also when something throws: a synchronous body that throws
// answers "命令 {name} 异常终止：" and the exception's text, a long command its task prefix,
// "任务异常终止：" and the text ("未知异常" when it is no std::exception).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "app/command_result.hpp"
#include "app/command_table.hpp"
#include "app/data_dir.hpp"
#include "db/mod.hpp"

namespace corvana::app {

using ReplyFn = std::function<void(CommandResult)>;
using Job = std::move_only_function<void()>;

// Where the steps of a call run.
class Executors {
 public:
  virtual ~Executors() = default;
  virtual void on_command_thread(Job job) = 0;  // one at a time, in arrival order
  virtual void on_worker(Job job) = 0;          // long commands' preparation
  virtual void on_blocking_pool(Job job) = 0;   // bodies that may take minutes
};

// What every call can ask for besides its arguments; shared by all threads.
class CommandContext {
 public:
  CommandContext(std::shared_ptr<AppHandle> app, ClientFactory build_client)
      : app_(std::move(app)), build_client_(std::move(build_client)) {}

  void manage_paths(AppPaths paths) {
    std::lock_guard lock(mutex_);
    paths_ = std::move(paths);
  }
  void manage_db(db::DbHandle db) {
    std::lock_guard lock(mutex_);
    db_ = std::move(db);
  }
  std::optional<AppPaths> paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  db::DbHandle db() const {
    std::lock_guard lock(mutex_);
    return db_;
  }
  const std::shared_ptr<AppHandle>& app() const { return app_; }
  const ClientFactory& build_client() const { return build_client_; }

 private:
  const std::shared_ptr<AppHandle> app_;
  const ClientFactory build_client_;
  mutable std::mutex mutex_;
  std::optional<AppPaths> paths_;  // managed state "paths", once registered
  db::DbHandle db_;                // managed state "db", once registered
};

// The needs and arguments of `row`, or the dispatcher's error text.
std::expected<CommandInput, std::string> take_input(const CommandRow& row,
                                                    const CommandContext& context,
                                                    std::string_view args_json);

// Handles one call; `reply` is called exactly once, from one of the executors' threads.
// `context` and `executors` must outlive every job the call posts.
void dispatch_invoke(CommandContext& context, Executors& executors, std::string name,
                     std::string args_json, ReplyFn reply);

// The text of the exception being handled ("未知异常" when it is no std::exception).
std::string current_exception_text();

}  // namespace corvana::app
