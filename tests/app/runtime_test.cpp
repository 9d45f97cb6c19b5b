// The runtime's threads and answers, the outlets, and the commands that reach the program's
// surroundings (its folder, MediaInfo).
#include "app/thread_pool.hpp"

#include <gtest/gtest.h>

#include <latch>

#include "harness.hpp"
#include "platform/exe_dir.hpp"
#include "support/path_variable.hpp"

namespace corvana::app {
namespace {

// The latch lets neither job finish until both have arrived, so each can end only if the pool
// built with (0, true) runs the two at the same time. If the second job waited for a thread behind
// the first, both futures would stay unready and the 30-second waits would report timeout.
TEST(ThreadPool, AGrowingPoolNeverMakesAJobWaitForAnother) {
  ThreadPool pool(0, true);
  std::latch both_running(2);
  std::promise<void> done_a;
  std::promise<void> done_b;
  // Each job ends only once the other has started: possible only side by side.
  pool.post([&] {
    both_running.arrive_and_wait();
    done_a.set_value();
  });
  pool.post([&] {
    both_running.arrive_and_wait();
    done_b.set_value();
  });
  EXPECT_EQ(done_a.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(done_b.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(ThreadPool, StoppingRunsWhatWasPostedThenRefusesMore) {
  // With one worker, the fifty jobs append to the unlocked vector one after another. stop_and_join
  // must run every queued job, in posting order, before it returns, and a post after it must throw
  // std::logic_error.
  ThreadPool pool(1, false);
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) pool.post([&order, i] { order.push_back(i); });
  pool.stop_and_join();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_THROW(pool.post([] {}), std::logic_error);
}

TEST(CommandRuntime, SynchronousCallsAreAnsweredInArrivalOrderFromTheRuntimesThreads) {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  {
    testing::Catalogue cat;
    CommandRuntime runtime(std::make_shared<RecordingApp>());
    // The DbHandle owns nothing, since its shared_ptr is empty, and points at the catalogue's
    // database. cat is declared before runtime, so it is destroyed after the runtime's destructor
    // has let the calls answer.
    runtime.manage_db(db::DbHandle(std::shared_ptr<void>(), &cat.db()));
    for (int i = 0; i < 40; ++i) {
      // Odd i calls a known command and even i an unknown one, so failing and succeeding calls
      // alternate and must still be answered in the order 0 to 39. The callbacks run on the
      // runtime's threads, hence the mutex.
      runtime.invoke(i % 2 ? "list_library_roots" : "no_such_command", "{}",
                     [&, i](CommandAnswer) {
                       std::lock_guard lock(mutex);
                       order.push_back(i);
                       threads.push_back(std::this_thread::get_id());
                     });
    }
    // The destructor lets every call made so far answer.
  }
  ASSERT_EQ(order.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(order[i], i);
  for (const auto& t : threads) EXPECT_NE(t, std::this_thread::get_id());
}

TEST(CommandRuntime, ASynchronousBodyThatThrowsIsAnsweredAndTheCommandThreadGoesOn) {
  Harness h;
  // The fake app throws while the resource folder is looked up. The answer is an error carrying
  // the thrown text, and the next call still gets "[]", so the command thread went on.
  h.app->throw_on_resource_dir = true;
  EXPECT_EQ(h.error("verify_mediainfo"), "命令 verify_mediainfo 异常终止：资源目录不可用");
  EXPECT_EQ(h.call("list_library_roots").text, "[]");
}

TEST(CommandRuntime, ResolveLibraryRootsRunsAwayFromTheCommandThread) {
  Harness h;
  EXPECT_EQ(h.call("resolve_library_roots").text, "[]");
  testing::TempDir disk;
  h.value("add_library_root", json{{"path", disk.path().string()}, {"label", "L"}}.dump());
  const json resolved = h.value("resolve_library_roots");
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0]["outcome"]["kind"], "unchanged");
  EXPECT_EQ(resolved[0]["root"]["label"], "L");
}

TEST(CommandRuntime, GetExeDirAnswersTheExecutablesFolder) {
  Harness h;
  EXPECT_EQ(h.value("get_exe_dir"), platform::exe_dir()->string());
}

TEST(VerifyMediainfo, AnswersTheVersionOfTheProgramOnPath) {
  Harness h;
  const json version = h.value("verify_mediainfo");
  EXPECT_NE(version.get<std::string>().find("MediaInfo"), std::string::npos) << version;
}

TEST(VerifyMediainfo, ABundledProgramThatFailsAnswersTheOutermostMessageOnly) {
  Harness h;
  testing::TempDir res;
  const fs::path program = res.write("bin/mediainfo", "#!/bin/sh\nexit 3\n");
  // owner_all gives the owner read, write and execute, so the script can be run as the bundled
  // program.
  fs::permissions(program, fs::perms::owner_all);
  h.app->resource = res.path();
  EXPECT_EQ(h.error("verify_mediainfo"), "mediainfo 退出码非零：exit code: 3");
}

TEST(VerifyMediainfo, NothingAnywhereAnswersTheFixedText) {
  testing::TempDir empty;
  testing::PathVariable path(empty.path());
  Harness h;
  EXPECT_EQ(h.error("verify_mediainfo"),
            "未找到可执行的 mediainfo（程序同级 bin/、资源目录、系统 PATH 均无）。请安装 mediainfo，"
            "或将其放入程序同级 bin/ 目录。");
}

TEST(PlayCommands, ReadTheSettingsBeforeAnythingElse) {
  Harness h;
  // "{" is broken JSON. play_file fails on it before anything about the video file id is looked
  // at.
  h.write_config("{");
  EXPECT_TRUE(h.error("play_file", R"({"videoFileId":1})").starts_with("解析配置文件失败"));
}

}  // namespace
}  // namespace corvana::app
