// Events to the page: queued from any thread, delivered in order in one script, only to events the
// page listens to, and never able to break out of their JSON strings.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/event_hub.hpp"

namespace corvana::shell {
namespace {

const std::string kPrefix = "window.__corvanaBridge&&window.__corvanaBridge.deliver(";

// The batch a script delivers, as its JSON text.
std::string batch_of(const std::optional<std::string>& script) {
  if (!script) return "<none>";
  EXPECT_TRUE(script->starts_with(kPrefix));
  EXPECT_TRUE(script->ends_with(");"));
  return script->substr(kPrefix.size(), script->size() - kPrefix.size() - 2);
}

TEST(EventHub, DeliversListenedEventsInOrderInOneScript) {
  int wakes = 0;
  EventHub hub([&] { ++wakes; });
  hub.listen("scan://progress");
  hub.listen("scrape://progress");
  hub.post("scan://progress", R"({"processed":1})");
  hub.post("web-sync://progress", R"({"phase":"x"})");  // nobody listens: dropped
  hub.post("scrape://progress", R"({"title":"a"})");
  hub.post("scan://progress", R"({"processed":2})");
  EXPECT_EQ(wakes, 1);  // one wake for the whole batch
  EXPECT_EQ(batch_of(hub.take_script()),
            R"([["scan://progress","{\"processed\":1}"],["scrape://progress","{\"title\":\"a\"}"],)"
            R"(["scan://progress","{\"processed\":2}"]])");
  EXPECT_EQ(hub.take_script(), std::nullopt);
  hub.post("scan://progress", "3");
  EXPECT_EQ(wakes, 2);
}

TEST(EventHub, DropsEventsNobodyListensTo) {
  EventHub hub([] {});
  hub.post("scan://progress", "1");
  EXPECT_EQ(hub.take_script(), std::nullopt);

  const auto id = hub.listen("scan://progress");
  hub.post("scan://progress", "2");
  hub.unlisten("scrape://progress", id);  // the wrong event's name removes nothing
  EXPECT_EQ(batch_of(hub.take_script()), R"([["scan://progress","2"]])");
  hub.unlisten("scan://progress", id);
  hub.post("scan://progress", "3");
  EXPECT_EQ(hub.take_script(), std::nullopt);
}

TEST(EventHub, APageThatLoadsAgainStartsWithoutListeners) {
  EventHub hub([] {});
  hub.listen("scan://progress");
  hub.post("scan://progress", "1");
  hub.forget_listeners();
  EXPECT_EQ(hub.take_script(), std::nullopt);
  hub.post("scan://progress", "2");
  EXPECT_EQ(hub.take_script(), std::nullopt);
}

TEST(EventHub, PayloadsCannotLeaveTheirString) {
  EventHub hub([] {});
  hub.listen("scan://progress");
  // Not even a payload that is no JSON at all: it travels as a string the page parses.
  hub.post("scan://progress", "\"]);alert(1);//</script>");
  hub.post("scan://progress", "{\"currentRelative\":\"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\"}");
  const auto script = hub.take_script();
  EXPECT_EQ(batch_of(script),
            R"([["scan://progress","\"]);alert(1);//</script>"],)"
            R"(["scan://progress","{\"currentRelative\":\"a\u2028b\u2029c\"}"]])");
}

TEST(EventHub, KeepsEachThreadsOrderAndLosesNothing) {
  std::atomic<int> wakes = 0;
  EventHub hub([&] { ++wakes; });
  hub.listen("e");
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&hub, t] {
      for (int i = 0; i < kEach; ++i) hub.post("e", std::to_string(t * kEach + i));
    });
  }
  std::string all;
  std::size_t delivered = 0;
  for (auto& thread : threads) thread.join();
  while (auto script = hub.take_script()) {
    all += batch_of(script);
    ++delivered;
  }
  std::vector<int> last(kThreads, -1);
  std::size_t count = 0;
  for (std::size_t pos = all.find("[\"e\",\""); pos != std::string::npos;
       pos = all.find("[\"e\",\"", pos + 1)) {
    const int n = std::stoi(all.substr(pos + 6));
    EXPECT_GT(n % kEach, last[n / kEach]);
    last[n / kEach] = n % kEach;
    ++count;
  }
  EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kEach));
  EXPECT_GE(wakes.load(), 1);
  EXPECT_EQ(delivered, 1u);
}

}  // namespace
}  // namespace corvana::shell
