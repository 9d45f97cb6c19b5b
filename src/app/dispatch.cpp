/*
 * Routes a named call to its command row and sends its reply through a shared ReplyOnce.
 * dispatch_invoke builds the ReplyOnce, looks up the name and posts one job to the executor that
 * the row's Runs picks. Each job holds its own copy of the shared pointer, so whichever copy goes
 * last decides when the destructor runs. take_input gathers the managed state and parses the
 * arguments, while run_sync and run_prepared turn every exception into an error answer.
 * current_exception_text relies on an active exception, so it is only called from catch handlers.
 */
#include "app/dispatch.hpp"

#include <atomic>
#include <exception>
#include <utility>

#include "app/arguments.hpp"
#include "common/diagnostics.hpp"

namespace corvana::app {

namespace {

// Answers one call exactly once. A call whose job is dropped before it answered (a runtime that
// could not take it) still gets an answer when the last job holding it goes away.
class ReplyOnce {
 public:
  ReplyOnce(std::string name, ReplyFn reply) : name_(std::move(name)), reply_(std::move(reply)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  // The destructor always calls send. After an earlier send this does nothing because sent_ is
  // already set, so only a call that was never answered gets the stopped-runtime error.
  ~ReplyOnce() { send(answer_error("命令 " + name_ + " 未能完成：运行时已停止")); }

  const std::string& name() const { return name_; }

  void send(CommandResult result) {
    // exchange tests and sets the flag in one atomic step. When the destructor, a pool thread or
    // any other thread race to answer, exactly one of them reaches reply_.
    if (sent_.exchange(true)) return;
    try {
      reply_(std::move(result));
    } catch (...) {
      common::write_diagnostic("命令 " + name_ + " 的答复未能送出：" + current_exception_text());
    }
  }

 private:
  std::string name_;
  ReplyFn reply_;
  std::atomic<bool> sent_ = false;
};

using SharedReply = std::shared_ptr<ReplyOnce>;

common::Result<ArgValue> read_arg(ArgType type, std::string_view raw) {
  const auto wrap = [](auto r) -> common::Result<ArgValue> {
    if (!r) return std::unexpected(std::move(r).error());
    return ArgValue(std::move(*r));
  };
  switch (type) {
    case ArgType::Int64: return wrap(read_int64(raw));
    case ArgType::UInt32: return wrap(read_uint32(raw));
    case ArgType::Int32: return wrap(read_int32(raw));
    case ArgType::Bool: return wrap(read_bool(raw));
    case ArgType::Text: return wrap(read_text(raw));
    case ArgType::Path: return wrap(read_path(raw));
    case ArgType::Int64List: return wrap(read_int64_list(raw));
    case ArgType::MediaQuery: return wrap(read_media_query(raw));
    case ArgType::PeopleQuery: return wrap(read_people_query(raw));
    case ArgType::ScanChangeKind: return wrap(read_scan_change_kind(raw));
    case ArgType::AppConfig: return wrap(read_app_config(raw));
  }
  // Reached only for a value outside the listed enumerators.
  return common::fail("未知的参数类型");
}

// The answer of a body or preparation that threw.
std::string failure_text(const CommandRow& row, const std::string& what) {
  if (row.runs == Runs::Long) return std::string(row.task_prefix) + "任务异常终止：" + what;
  return "命令 " + std::string(row.name) + " 异常终止：" + what;
}

CommandResult run_sync(const CommandRow& row, const CommandContext& context,
                       std::string_view args_json) {
  try {
    auto input = take_input(row, context, args_json);
    if (!input) return answer_error(std::move(input).error());
    return row.sync(*input);
  } catch (...) {
    return answer_error(failure_text(row, current_exception_text()));
  }
}

// Takes the input and prepares; answers at once or hands the body to the blocking pool.
void run_prepared(const CommandRow& row, const CommandContext& context, Executors& executors,
                  std::string_view args_json, const SharedReply& reply) {
  try {
    auto input = take_input(row, context, args_json);
    if (!input) return reply->send(answer_error(std::move(input).error()));
    Prepared prepared = row.prepare(*input);
    // prepare either answers at once with the CommandResult alternative or yields the body that is
    // moved into the pool job below.
    if (auto* answer = std::get_if<CommandResult>(&prepared)) return reply->send(std::move(*answer));
    executors.on_blocking_pool(
        [&row, reply, body = std::move(std::get<BlockingBody>(prepared))]() mutable {
          CommandResult result;
          try {
            result = body();
          } catch (...) {
            result = answer_error(failure_text(row, current_exception_text()));
          }
          reply->send(std::move(result));
        });
  } catch (...) {
    // Covers throws from take_input, prepare and on_blocking_pool. A throw inside the body is
    // caught within the job instead.
    reply->send(answer_error(failure_text(row, current_exception_text())));
  }
}

}  // namespace

std::string current_exception_text() {
  try {
    // Rethrows the active exception to inspect its type. A bare throw with no active exception
    // calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知异常";
  }
}

std::expected<CommandInput, std::string> take_input(const CommandRow& row,
                                                    const CommandContext& context,
                                                    std::string_view args_json) {
  const std::string name(row.name);
  const auto not_ready = [&](std::string_view key) {
    return std::unexpected("命令 " + name + " 需要的状态 " + std::string(key) + " 尚未就绪");
  };
  std::optional<AppPaths> paths;
  db::DbHandle db;
  if (row.needs & kNeedPaths) {
    paths = context.paths();
    if (!paths) return not_ready("paths");
  }
  if (row.needs & kNeedDb) {
    db = context.db();
    if (!db) return not_ready("db");
  }
  CommandInput input(context.app(), std::move(paths), std::move(db), context.build_client());
  if (row.args.empty()) return input;

  const ArgPayload payload = ArgPayload::split(args_json);
  for (const ArgSpec& spec : row.args) {
    const auto invalid = [&](std::string_view reason) {
      return std::unexpected("命令 " + name + " 的参数 " + std::string(spec.key) + " 无效：" +
                             std::string(reason));
    };
    // The payload fault is checked inside the loop, so a malformed payload is reported under the
    // first declared argument's key. With no declared arguments the payload is never split.
    if (payload.fault()) return invalid(*payload.fault());
    const auto raw = payload.find(spec.key);
    // For an optional argument, both absence and the raw text null store std::monostate. A
    // required argument given null goes on to its reader, which decides.
    if (spec.optional && (!raw || *raw == "null")) {
      input.add_arg(spec.key, std::monostate{});
      continue;
    }
    if (!raw) return invalid(kMissingArgument);
    auto value = read_arg(spec.type, *raw);
    if (!value) return invalid(common::error_to_string(value.error()));
    input.add_arg(spec.key, std::move(*value));
  }
  return input;
}

void dispatch_invoke(CommandContext& context, Executors& executors, std::string name,
                     std::string args_json, ReplyFn reply) {
  // The ReplyOnce exists before the lookup, so even an unknown name is answered from the command
  // thread, not the caller's.
  auto shared = std::make_shared<ReplyOnce>(std::move(name), std::move(reply));
  const CommandRow* row = find_command(shared->name());
  if (!row) {
    executors.on_command_thread(
        [shared] { shared->send(answer_error("未知命令：" + shared->name())); });
    return;
  }
  switch (row->runs) {
    case Runs::Sync:
      executors.on_command_thread([&context, row, args = std::move(args_json), shared] {
        shared->send(run_sync(*row, context, args));
      });
      return;
    case Runs::SyncOnPool:
      executors.on_command_thread(
          [&context, &executors, row, args = std::move(args_json), shared] {
            run_prepared(*row, context, executors, args, shared);
          });
      return;
    case Runs::Long:
      executors.on_worker([&context, &executors, row, args = std::move(args_json), shared] {
        run_prepared(*row, context, executors, args, shared);
      });
      return;
  }
}

}  // namespace corvana::app
