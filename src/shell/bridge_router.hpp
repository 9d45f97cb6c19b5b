// Where every call of the page lands.
//
// The page's bridge script sends one call at a time: a name and one JSON object of arguments. A
// name beginning "plugin:" is one of the shell's own functions: it is checked against the page's
// permission table (permissions.hpp) with the caller's window label and origin and, if granted,
// answered here: the event subscriptions (EventHub), the file and folder picker (a PickerFn the
// window supplies) and the application's identity queries; any other granted function answers
// "{key} 未实现", and a refused one "{key} 不允许在窗口 {label} 调用". Every other name is an
// application command and goes to the CommandHandler unchecked, as long as the caller is the
// program's own page.
//
// handle() runs on the main thread. Every call is answered exactly once through its Reply, which
// may be called from any thread (commands answer from the command runtime's threads).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_result.hpp"
#include "shell/app_context.hpp"
#include "shell/event_hub.hpp"
#include "shell/permissions.hpp"

namespace corvana::shell {

// The answer to one call, the same as a command's: ok with the value's JSON text, or the error.
using CallAnswer = app::CommandResult;

// Any thread, exactly once per call.
using Reply = std::function<void(CallAnswer)>;
// Runs the application command `name` with its arguments (a JSON object as text).
using CommandHandler = std::function<void(std::string name, std::string args_json, Reply reply)>;

// What the page asks of the native picker. A file picker always offers the shell's own
// filters (programs, then every file): programs on Linux carry no extension to filter by.
struct PickerRequest {
  bool directory = false;                   // one folder; else one existing file
  std::string title;                        // the picker's title
  std::optional<std::string> default_path;  // folder to open in
};

// Opens the picker; answers the chosen path as a JSON string, or null on cancel.
using PickerFn = std::function<void(PickerRequest request, Reply reply)>;

class BridgeRouter {
 public:
  BridgeRouter(const AppContext& context, EventHub& events, PickerFn picker);

  // Until set, application commands answer "应用尚未就绪，无法执行命令：{name}".
  void set_command_handler(CommandHandler handler) { commands_ = std::move(handler); }

  void handle(std::string name, std::string args_json, const PluginCaller& caller, Reply reply);

 private:
  void handle_plugin(const std::string& key, const std::string& args_json, Reply& reply);

  const AppContext& context_;
  EventHub& events_;
  PickerFn picker_;
  CommandHandler commands_;
};

// The reply's envelope as the bridge script reads it: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}.
std::string envelope_json(const CallAnswer& answer);

}  // namespace corvana::shell
