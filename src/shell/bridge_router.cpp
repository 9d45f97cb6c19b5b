/*
 * Routes each page call. Plugin names are checked against the permission table with the caller's
 * label and origin, then answered in handle_plugin. Other names go to the command handler once one
 * is set, and only from the page's own origin. Answers are CallAnswer pairs built by value_of and
 * error_of. envelope_json wraps one into the JSON envelope the bridge script reads.
 */
#include "shell/bridge_router.hpp"

#include <utility>

#include "common/json.hpp"
#include "shell/bridge_args.hpp"

namespace corvana::shell {

namespace {

// A value's text must already be JSON; an error's text is plain and is quoted later by
// envelope_json.
CallAnswer value_of(std::string json) { return {true, std::move(json)}; }
CallAnswer error_of(std::string text) { return {false, std::move(text)}; }

// Quotes and escapes text as a JSON string, so the identity values become valid value texts.
std::string json_string(std::string_view text) {
  std::string out;
  common::append_json_string(out, text);
  return out;
}

// Reads the arguments of `key`; on a fault answers the error and gives nothing.
template <class Args>
std::optional<Args> read_args(const std::string& key, const std::string& args_json, Reply& reply) {
  Args args;
  // decode_into yields a fault message on failure and nothing on success. The error reply is sent
  // here, so callers only return.
  if (auto fault = common::decode_into(args_json, args)) {
    reply(error_of(key + " 参数无效：" + *fault));
    return std::nullopt;
  }
  return args;
}

}  // namespace

BridgeRouter::BridgeRouter(const AppContext& context, EventHub& events, PickerFn picker)
    : context_(context), events_(events), picker_(std::move(picker)) {}

void BridgeRouter::handle(std::string name, std::string args_json, const PluginCaller& caller,
                          Reply reply) {
  // Captures by reference, so it is valid only while handle runs; each path calls it at most once.
  const auto refused = [&] {
    reply(error_of(name + " 不允许在窗口 " + std::string(caller.window_label) + " 调用"));
  };
  if (name.starts_with("plugin:")) {
    // Only open_url needs its argument for the check. The url is decoded up front and stays empty
    // when the arguments do not decode, so the permission table then sees an empty address.
    std::string url;
    if (name == kOpenUrlKey) {
      OpenUrlArgs args;
      if (!common::decode_into(args_json, args)) url = std::move(args.url);
    }
    if (check_plugin_call(*context_.permissions, name, caller, url) != PluginAccess::Granted) {
      return refused();
    }
    return handle_plugin(name, args_json, reply);
  }
  // Application commands have no permission entries, but only the program's own page sends them.
  if (caller.origin != kPageOrigin) return refused();
  // Before set_command_handler runs, commands still get exactly one answer: the not-ready error.
  if (!commands_) return reply(error_of("应用尚未就绪，无法执行命令：" + name));
  // The name, arguments and reply are moved into the handler, which answers, possibly from another
  // thread.
  commands_(std::move(name), std::move(args_json), std::move(reply));
}

void BridgeRouter::handle_plugin(const std::string& key, const std::string& args_json,
                                 Reply& reply) {
  if (key == "plugin:event|listen") {
    auto args = read_args<ListenArgs>(key, args_json, reply);
    if (!args) return;
    const auto id = events_.listen(std::move(args->event));
    return reply(value_of(std::to_string(id)));
  }
  if (key == "plugin:event|unlisten") {
    auto args = read_args<UnlistenArgs>(key, args_json, reply);
    if (!args) return;
    // Ids of zero or below are ignored, yet the call still answers null, as every decoded unlisten
    // does.
    if (args->eventId > 0) events_.unlisten(args->event, static_cast<std::uint64_t>(args->eventId));
    return reply(value_of("null"));
  }
  if (key == "plugin:dialog|open") {
    auto args = read_args<DialogOpenArgs>(key, args_json, reply);
    if (!args) return;
    auto& options = args->options;
    // An absent title becomes an empty string; the default folder is passed on as given.
    PickerRequest request{options.directory, options.title.value_or(""),
                          std::move(options.defaultPath)};
    // The picker owns the reply from here and answers with the path or null.
    return picker_(std::move(request), std::move(reply));
  }
  const auto& identity = context_.identity;
  if (key == "plugin:app|name") return reply(value_of(json_string(identity.package_name)));
  if (key == "plugin:app|version") return reply(value_of(json_string(identity.version_text)));
  if (key == "plugin:app|identifier") return reply(value_of(json_string(identity.identifier)));
  // The shell is built with the program and carries its version.
  if (key == "plugin:app|shell_version") return reply(value_of(json_string(identity.version_text)));
  // Granted plugin keys with no branch above, such as any other app query, land here.
  reply(error_of(key + " 未实现"));
}

std::string envelope_json(const CallAnswer& answer) {
  common::JsonWriter out;
  out.begin_object();
  out.field("ok", answer.ok);
  if (answer.ok) {
    out.key("value");
    // An ok answer with empty text is sent as null. Other text is written raw, so it must already
    // be valid JSON.
    out.raw(answer.text.empty() ? std::string_view("null") : std::string_view(answer.text));
  } else {
    // The error text is written as a quoted JSON string.
    out.field("error", answer.text);
  }
  out.end_object();
  return out.take();
}

}  // namespace corvana::shell
