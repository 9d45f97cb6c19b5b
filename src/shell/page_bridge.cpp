// The page's side of the bridge and the shell's end of it.
//
// A script injected at document start, in the top frame of the program's own page only, defines
// window.__corvanaBridge, which the page's transport (ui/src/backend) wraps: invoke(name, args)
// posts {cmd, args: JSON text} to the message handler "corvana" and resolves to the value of the
// answer's envelope or rejects with its error text; setEventSink(fn) takes the page's event
// dispatcher; deliver(batch) is what the shell's event script calls. The handler here accepts a
// message only while the view shows the program's page (the router checks the origin of the
// page the view shows), hands it to the BridgeRouter and returns
// the envelope as text once the call is answered, on the main thread whatever thread answered.
// Events go to the page one script at a time (deliver_events): the next script is sent a frame's
// time after WebKit reports the previous one ran, so a page slower than a scan's stream of
// progress never falls behind (the EventHub keeps only the newest progress meanwhile); before a
// call's answer whatever is queued goes at once, so the page sees it first.
#include <string>
#include <utility>

#include "shell/main_loop.hpp"
#include "shell/shell_state.hpp"
#include "shell/uri.hpp"

namespace corvana::shell {

namespace {

constexpr const char* kHandlerName = "corvana";
constexpr const char* kPageFiles[] = {"corvana-app://localhost/*", nullptr};

constexpr const char* kBridgeScript = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.corvana;
  const post = channel.postMessage.bind(channel);
  let sink = null;
  const bridge = Object.freeze({
    invoke(cmd, args) {
      return post({ cmd: String(cmd), args: JSON.stringify(args ?? {}) }).then((text) => {
        const envelope = JSON.parse(text);
        if (envelope.ok) return envelope.value;
        throw envelope.error;
      });
    },
    setEventSink(fn) {
      sink = typeof fn === "function" ? fn : null;
    },
    deliver(batch) {
      for (const [event, payload] of batch) {
        if (sink === null) return;
        try {
          sink(event, JSON.parse(payload));
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
  Object.defineProperty(window, "__corvanaBridge", { value: bridge });
})();)JS";

// The WebKit reply of one message, answered once; whichever thread drops it, the WebKit objects are
// released on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;  // referenced
  JSCContext* context;              // referenced: where the answer's value is made
};

std::shared_ptr<PendingReply> hold_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  return std::shared_ptr<PendingReply>(
      new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))},
      [](PendingReply* pending) {
        post_to_main([pending] {
          webkit_script_message_reply_unref(pending->reply);
          g_object_unref(pending->context);
          delete pending;
        });
      });
}

void answer(PendingReply& pending, const CallAnswer& call_answer) {
  const std::string envelope = envelope_json(call_answer);
  JSCValue* value = jsc_value_new_string(pending.context, envelope.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
}

std::string string_property(JSCValue* message, const char* name) {
  if (!jsc_value_is_object(message)) return {};
  JSCValue* property = jsc_value_object_get_property(message, name);
  std::string text;
  if (jsc_value_is_string(property)) {
    char* chars = jsc_value_to_string(property);
    text = chars;
    g_free(chars);
  }
  g_object_unref(property);
  return text;
}

// After the page ran an event script the next one waits this long: the page draws at most once a
// frame, so progress sent more often is never seen, and every script costs the page a run of its
// own (thousands a second would keep it busy for the whole scan).
constexpr guint kEventScriptGapMs = 16;

void send_events(ShellState& shell, Delivery when);

gboolean send_next_events(gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  shell.events.script_done();
  send_events(shell, Delivery::kWhenPageIsFree);
  return G_SOURCE_REMOVE;
}

// The page ran an event script, or could not (it went away, or the script failed): that is no
// reason to hold back the next events.
void on_events_ran(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  g_timeout_add(kEventScriptGapMs, send_next_events, data);
}

void send_events(ShellState& shell, Delivery when) {
  auto script = shell.events.take_script(when);
  if (!script) return;
  const char* shown = webkit_web_view_get_uri(shell.view);
  if (!shown || !is_app_page(shown)) {
    shell.events.script_done();  // dropped: no page of ours to run it
    return;
  }
  webkit_web_view_evaluate_javascript(shell.view, script->c_str(), -1, nullptr, nullptr, nullptr,
                                      on_events_ran, &shell);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  auto pending = hold_reply(reply, jsc_value_get_context(message));
  const char* shown = webkit_web_view_get_uri(shell.view);
  const std::string uri = shown ? shown : "";
  std::string args = string_property(message, "args");
  if (args.empty()) args = "{}";
  // The router refuses every call whose page is not the program's own.
  const PluginCaller caller{shell.context.main_window.label, uri_origin(uri)};
  shell.router.handle(string_property(message, "cmd"), std::move(args), caller,
                      [&shell, pending](CallAnswer call_answer) {
                        post_to_main([&shell, pending, call_answer = std::move(call_answer)] {
                          // The events sent before the answer reach the page before it, as the
                          // page may rely on them once the call is over.
                          send_events(shell, Delivery::kNow);
                          answer(*pending, call_answer);
                        });
                      });
  return TRUE;
}

}  // namespace

void install_page_bridge(ShellState& shell, WebKitUserContentManager* content) {
  WebKitUserScript* script = webkit_user_script_new(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kPageFiles, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::corvana", G_CALLBACK(on_message),
                   &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                          nullptr);
}

void deliver_events(ShellState& shell) { send_events(shell, Delivery::kWhenPageIsFree); }

}  // namespace corvana::shell
