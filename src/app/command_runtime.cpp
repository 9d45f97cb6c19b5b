/*
 * CommandRuntime owns one Threads object, which holds the CommandContext and three thread pools
 * and is itself the Executors passed to dispatch_invoke. invoke only forwards each call, with the
 * context and these executors, to dispatch_invoke. manage_paths and manage_db forward the managed
 * states into the context.
 */
#include "app/command_runtime.hpp"

#include <utility>

#include "app/dispatch.hpp"
#include "app/thread_pool.hpp"

namespace corvana::app {

class CommandRuntime::Threads final : public Executors {
 public:
  Threads(std::shared_ptr<AppHandle> app, RuntimeOptions options)
      : context(std::move(app), options.build_client ? std::move(options.build_client)
                                                     : ClientFactory(&scraper::build_tmdb_client)),
        command_thread(1, false),
        workers(options.workers > 0 ? options.workers : 1, false),
        blocking(0, true) {}

  ~Threads() override {
    // The command thread and the workers hand bodies to the blocking pool, so they stop first.
    command_thread.stop_and_join();
    workers.stop_and_join();
    blocking.stop_and_join();
  }

  void on_command_thread(Job job) override { command_thread.post(std::move(job)); }
  void on_worker(Job job) override { workers.post(std::move(job)); }
  void on_blocking_pool(Job job) override { blocking.post(std::move(job)); }

  // Declared before the pools, so it is destroyed after them, once the destructor has joined every
  // pool.
  CommandContext context;
  ThreadPool command_thread;
  ThreadPool workers;
  ThreadPool blocking;
};

CommandRuntime::CommandRuntime(std::shared_ptr<AppHandle> app)
    : CommandRuntime(std::move(app), RuntimeOptions{}) {}

CommandRuntime::CommandRuntime(std::shared_ptr<AppHandle> app, RuntimeOptions options)
    : threads_(std::make_unique<Threads>(std::move(app), std::move(options))) {}

CommandRuntime::~CommandRuntime() = default;

void CommandRuntime::manage_paths(AppPaths paths) { threads_->context.manage_paths(std::move(paths)); }

void CommandRuntime::manage_db(db::DbHandle db) { threads_->context.manage_db(std::move(db)); }

void CommandRuntime::invoke(std::string name, std::string args_json, ReplyFn reply) {
  dispatch_invoke(threads_->context, *threads_, std::move(name), std::move(args_json),
                  std::move(reply));
}

}  // namespace corvana::app
