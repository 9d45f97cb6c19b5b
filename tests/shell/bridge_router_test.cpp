// Where the page's calls land: permission checks, the shell's own functions and the commands.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/bridge_router.hpp"

namespace corvana::shell {
namespace {

// The caller the page itself presents: window label "main" and the program's own origin. Every
// call in these tests uses it unless the test is about a stranger being refused.
constexpr PluginCaller kPage{"main", "corvana-app://localhost"};

// Every test gets a router over a default app context and an event hub whose wake callback does
// nothing. The picker callback records each request and replies {true, "null"} at once, so dialog
// calls answer synchronously too.
class BridgeRouterTest : public ::testing::Test {
 protected:
  BridgeRouterTest()
      : context_(build_app_context({})),
        events_([] {}),
        router_(context_, events_, [this](PickerRequest request, Reply reply) {
          pickers_.push_back(std::move(request));
          reply({true, "null"});
        }) {}

  // Calls and answers at once (every reply here is synchronous).
  CallAnswer call(std::string name, std::string args = "{}", PluginCaller caller = kPage) {
    std::optional<CallAnswer> answer;
    int replies = 0;
    router_.handle(std::move(name), std::move(args), caller, [&](CallAnswer a) {
      answer = std::move(a);
      ++replies;
    });
    // Both a missing reply and a second reply count as a failure.
    EXPECT_EQ(replies, 1);
    return answer.value_or(CallAnswer{false, "<no answer>"});
  }

  AppContext context_;
  EventHub events_;
  BridgeRouter router_;
  std::vector<PickerRequest> pickers_;
};

TEST_F(BridgeRouterTest, CommandsGoToTheHandlerUnchecked) {
  // With no command handler set, a command gets the not-ready answer naming the command instead of
  // reaching any handler.
  EXPECT_EQ(call("get_config").text, "应用尚未就绪，无法执行命令：get_config");
  std::vector<std::pair<std::string, std::string>> seen;
  // The handler, not the router, decides what is unknown: the router passes every name and its
  // args through without checking them against a list.
  router_.set_command_handler([&](std::string name, std::string args, Reply reply) {
    seen.emplace_back(name, args);
    reply({name == "get_config", name == "get_config" ? R"({"tmdbLanguage":"zh-CN"})" : "未知命令：" + name});
  });
  const auto ok = call("get_config");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, R"({"tmdbLanguage":"zh-CN"})");
  const auto unknown = call("no_such", R"({"a":1})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, "未知命令：no_such");
  // Both calls arrived in order, with their args untouched, including the unknown one.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"get_config", "{}"}, {"no_such", R"({"a":1})"}};
  EXPECT_EQ(seen, expected);
}

TEST_F(BridgeRouterTest, OnlyTheProgramsOwnPageMayCall) {
  bool reached = false;
  router_.set_command_handler([&](std::string, std::string, Reply reply) {
    reached = true;
    reply({true, "null"});
  });
  // Right window label but another origin: it is refused before dispatch, for a command and for a
  // plugin call alike, so the handler is never reached.
  const PluginCaller stranger{"main", "https://example.org"};
  EXPECT_EQ(call("get_config", "{}", stranger).text, "get_config 不允许在窗口 main 调用");
  EXPECT_EQ(call("plugin:event|listen", R"({"event":"scan://progress"})", stranger).text,
            "plugin:event|listen 不允许在窗口 main 调用");
  EXPECT_FALSE(reached);
}

TEST_F(BridgeRouterTest, AnswersTheShellsOwnFunctions) {
  struct Case {
    std::string name, args;
    bool ok;
    std::string text;
  };
  // Permission refusal comes before anything else, as with set_size and open_url with a file URL
  // or no URL. A granted open_url with an https URL gets as far as "not implemented". Malformed
  // args are reported with the parser's message.
  const Case cases[] = {
      {"plugin:window|set_size", "{}", false, "plugin:window|set_size 不允许在窗口 main 调用"},
      {"plugin:menu|new", "{}", false, "plugin:menu|new 未实现"},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", false,
       "plugin:opener|open_url 不允许在窗口 main 调用"},
      {"plugin:opener|open_url", "{}", false, "plugin:opener|open_url 不允许在窗口 main 调用"},
      {"plugin:opener|open_url", R"({"url":"https://example.org"})", false,
       "plugin:opener|open_url 未实现"},
      {"plugin:app|name", "{}", true, R"("Corvana")"},
      {"plugin:app|version", "{}", true, R"("0.1.0")"},
      {"plugin:app|identifier", "{}", true, R"("com.brenik.corvana")"},
      {"plugin:event|listen", "{}", false, "plugin:event|listen 参数无效：missing field `event`"},
      {"plugin:dialog|open", R"({"options":{"directory":"yes"}})", false,
       "plugin:dialog|open 参数无效：invalid type: string, expected a boolean"},
  };
  // Every case runs against the same router, and the case name is streamed so a failure names its
  // call.
  for (const auto& c : cases) {
    const auto answer = call(c.name, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.name;
    EXPECT_EQ(answer.text, c.text) << c.name;
  }
}

TEST_F(BridgeRouterTest, ListensAndUnlistensForThePage) {
  // Two listens on the same event answer with distinct ids.
  const auto first = call("plugin:event|listen", R"({"event":"scan://progress"})");
  ASSERT_TRUE(first.ok);
  const auto second = call("plugin:event|listen", R"({"event":"scan://progress"})");
  EXPECT_NE(first.text, second.text);
  // While any listener is registered, a post yields a script.
  events_.post("scan://progress", "1");
  EXPECT_TRUE(events_.take_script());
  // Each id is the answer's JSON text, so splicing it unquoted into eventId keeps it a JSON value.
  for (const auto& id : {first.text, second.text}) {
    const auto answer =
        call("plugin:event|unlisten", R"({"event":"scan://progress","eventId":)" + id + "}");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "null");
  }
  // Nothing is delivered once both ids are unlistened, so one unlisten alone would not have
  // silenced the event.
  events_.post("scan://progress", "2");
  EXPECT_FALSE(events_.take_script());
}

TEST_F(BridgeRouterTest, HandsPickerCallsToThePicker) {
  // directory true and defaultPath null arrive as directory == true and default_path == nullopt.
  const auto answer = call("plugin:dialog|open",
                           R"({"options":{"directory":true,"title":"选择媒体库目录",)"
                           R"("defaultPath":null,"filters":[],"multiple":false}})");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, "null");
  // This call omits "multiple" and still reaches the picker.
  call("plugin:dialog|open", R"({"options":{"directory":false,"title":"选择可执行文件",)"
                             R"("defaultPath":"/usr/bin","filters":[]}})");
  // Both requests were recorded, in call order.
  ASSERT_EQ(pickers_.size(), 2u);
  EXPECT_TRUE(pickers_[0].directory);
  EXPECT_EQ(pickers_[0].title, "选择媒体库目录");
  EXPECT_EQ(pickers_[0].default_path, std::nullopt);
  EXPECT_FALSE(pickers_[1].directory);
  EXPECT_EQ(pickers_[1].default_path, "/usr/bin");
}

TEST(Envelope, WrapsValueOrError) {
  // A success carries its text as a raw JSON value, and empty text becomes null. A failure carries
  // its text as a JSON string with its quotes escaped.
  EXPECT_EQ(envelope_json({true, R"({"a":[1]})"}), R"({"ok":true,"value":{"a":[1]}})");
  EXPECT_EQ(envelope_json({true, ""}), R"({"ok":true,"value":null})");
  EXPECT_EQ(envelope_json({false, "打开失败：\"x\""}), R"({"ok":false,"error":"打开失败：\"x\""})");
}

}  // namespace
}  // namespace corvana::shell
