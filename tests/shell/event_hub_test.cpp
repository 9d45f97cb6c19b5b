// Events to the page: queued from any thread, delivered in order in one script, only to events the
// page listens to, never able to break out of their JSON strings; of a scan's progress only the
// newest still queued, and one script at a time unless a call's answer follows.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/event_hub.hpp"

namespace corvana::shell {
namespace {

const std::string kPrefix = "window.__corvanaBridge&&window.__corvanaBridge.deliver(";
constexpr std::array<std::string_view, 1> kNewestOnly{"scan://progress"};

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

struct Posted {
  std::string_view name;
  std::string_view payload;
};

TEST(EventHub, DeliversOnlyTheNewestQueuedScanProgress) {
  struct Case {
    const char* what;
    std::vector<std::string> listened;
    std::vector<Posted> posts;
    std::string delivered;  // the batch's JSON text, or "<none>"
  };
  const std::vector<Case> cases = {
      {"only progress: the newest",
       {"scan://progress"},
       {{"scan://progress", "1"}, {"scan://progress", "2"}, {"scan://progress", "3"}},
       R"([["scan://progress","3"]])"},
      {"the newest stays at its own place among the others",
       {"scan://progress", "scrape://progress", "web-sync://progress"},
       {{"scan://progress", "1"},
        {"scrape://progress", "a"},
        {"scan://progress", "2"},
        {"scrape://progress", "b"},
        {"web-sync://progress", "w"}},
       R"([["scrape://progress","a"],["scan://progress","2"],["scrape://progress","b"],)"
       R"(["web-sync://progress","w"]])"},
      {"lookups are never dropped, not even equal ones in a row",
       {"scan://progress", "scrape://progress"},
       {{"scrape://progress", "a"}, {"scrape://progress", "a"}, {"scrape://progress", "b"}},
       R"([["scrape://progress","a"],["scrape://progress","a"],["scrape://progress","b"]])"},
      {"progress nobody listens to: none, the rest as ever",
       {"scrape://progress"},
       {{"scan://progress", "1"}, {"scrape://progress", "a"}, {"scan://progress", "2"}},
       R"([["scrape://progress","a"]])"},
      {"a lone progress",
       {"scan://progress"},
       {{"scan://progress", "{\"scanned\":1}"}},
       R"([["scan://progress","{\"scanned\":1}"]])"},
      {"nothing listened",
       {},
       {{"scan://progress", "1"}, {"scan://progress", "2"}},
       "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int wakes = 0;
    EventHub hub([&] { ++wakes; }, kNewestOnly);
    for (const auto& event : c.listened) hub.listen(event);
    for (const auto& post : c.posts) hub.post(post.name, std::string(post.payload));
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(batch_of(hub.take_script()), c.delivered);
  }
}

TEST(EventHub, EachDeliveryHasItsOwnNewestProgress) {
  EventHub hub([] {}, kNewestOnly);
  hub.listen("scan://progress");
  hub.listen("scrape://progress");
  hub.post("scan://progress", "1");
  hub.post("scan://progress", "2");
  EXPECT_EQ(batch_of(hub.take_script()), R"([["scan://progress","2"]])");
  hub.script_done();
  // The position of the progress taken must not mark anything of the next batch replaced.
  hub.post("scrape://progress", "a");
  hub.post("scan://progress", "3");
  EXPECT_EQ(batch_of(hub.take_script()), R"([["scrape://progress","a"],["scan://progress","3"]])");
  hub.script_done();
  hub.post("scan://progress", "4");
  hub.forget_listeners();
  hub.listen("scan://progress");
  hub.post("scrape://progress", "b");  // nobody listens any more
  hub.post("scan://progress", "5");
  EXPECT_EQ(batch_of(hub.take_script()), R"([["scan://progress","5"]])");
}

TEST(EventHub, OneScriptAtATimeUnlessAnAnswerFollows) {
  int wakes = 0;
  EventHub hub([&] { ++wakes; }, kNewestOnly);
  hub.listen("scan://progress");
  hub.listen("scrape://progress");
  hub.post("scan://progress", "1");
  EXPECT_EQ(batch_of(hub.take_script()), R"([["scan://progress","1"]])");

  // The page still runs that script: the events wait, the progress among them replaced.
  hub.post("scan://progress", "2");
  hub.post("scrape://progress", "a");
  hub.post("scan://progress", "3");
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(hub.take_script(), std::nullopt);
  hub.post("scan://progress", "4");
  EXPECT_EQ(wakes, 2);  // still queued: no second wake; the shell takes them once the page ran
  hub.script_done();
  EXPECT_EQ(batch_of(hub.take_script()), R"([["scrape://progress","a"],["scan://progress","4"]])");

  // Before an answer the events go at once, a script running or not.
  hub.post("scrape://progress", "b");
  EXPECT_EQ(batch_of(hub.take_script(Delivery::kNow)), R"([["scrape://progress","b"]])");
  hub.post("scan://progress", "5");
  hub.script_done();  // two scripts ran... one still runs
  EXPECT_EQ(hub.take_script(), std::nullopt);
  hub.script_done();
  EXPECT_EQ(batch_of(hub.take_script()), R"([["scan://progress","5"]])");

  // A script with nothing to deliver is none, and nothing waits for it.
  hub.script_done();
  hub.post("web-sync://progress", "w");
  EXPECT_EQ(hub.take_script(), std::nullopt);
  hub.post("scan://progress", "6");
  EXPECT_EQ(batch_of(hub.take_script()), R"([["scan://progress","6"]])");

  // A page that loads anew waits for no script of the old one.
  hub.forget_listeners();
  hub.listen("scan://progress");
  hub.post("scan://progress", "7");
  EXPECT_EQ(batch_of(hub.take_script()), R"([["scan://progress","7"]])");
}

TEST(EventHub, AScanThatOutrunsThePageKeepsEveryLookupAndEndsWithItsLastProgress) {
  EventHub hub([] {}, kNewestOnly);
  hub.listen("scan://progress");
  hub.listen("scrape://progress");
  constexpr int kFiles = 20'000, kLookupEvery = 1'000;
  std::atomic<bool> finished = false;
  std::thread scan([&] {
    for (int n = 1; n <= kFiles; ++n) {
      hub.post("scan://progress", std::to_string(n));
      if (n % kLookupEvery == 0) hub.post("scrape://progress", std::to_string(n));
    }
    finished = true;
  });
  // What the page receives, in order: each event's name and its payload as a number.
  std::vector<std::pair<std::string, int>> received;
  const auto deliver = [&] {
    const auto script = hub.take_script();
    if (!script) return;
    for (const auto& event : nlohmann::json::parse(batch_of(script))) {
      received.emplace_back(event[0].get<std::string>(), std::stoi(event[1].get<std::string>()));
    }
    hub.script_done();
  };
  while (!finished) {
    deliver();
    std::this_thread::yield();
  }
  scan.join();
  deliver();

  int last_progress = 0;  // the newest count the page saw, or the lookup's when that came later
  int last_count = 0;
  int lookups = 0;
  for (const auto& [name, n] : received) {
    if (name == "scan://progress") {
      EXPECT_GT(n, last_progress);  // never an older count after a newer one or its lookup
      last_progress = n;
      last_count = n;
    } else {
      ++lookups;
      EXPECT_EQ(n, lookups * kLookupEvery);  // each lookup, once, in order
      EXPECT_LE(last_progress, n);           // after the progress posted before it
      last_progress = n;
    }
  }
  EXPECT_EQ(lookups, kFiles / kLookupEvery);
  EXPECT_EQ(last_count, kFiles);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().first, "scrape://progress");
  EXPECT_EQ(received.back().second, kFiles);
}

}  // namespace
}  // namespace corvana::shell
