// One instance per user: the lock, its hand-over to the running instance, and its folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <thread>

#include "shell/single_instance.hpp"
#include "support/temp_dir.hpp"

// Passed to posix_spawnp, so the spawned process gets this process's environment.
extern char** environ;

namespace corvana::shell {
namespace {

using namespace std::chrono_literals;

// Generous: only an instance that never answers waits this long.
constexpr auto kWait = 30s;

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Every test works in a freshly made private folder under its own temporary folder.
  void SetUp() override {
    auto dir = ensure_private_dir(temp_.path() / "corvana");
    ASSERT_TRUE(dir);
    dir_ = *dir;
  }

  // acquire_instance yields an error on failure and an empty optional when another holder has the
  // lock. The probe is local, so any lock it does take is released again when it returns.
  bool lock_is_free() {
    auto probe = acquire_instance(dir_);
    EXPECT_TRUE(probe);
    return probe && probe->has_value();
  }

  // Serves one peer of `lock` as the main loop would: waits for it, reads its request, answers.
  static std::string serve_one(InstanceLock& lock) {
    // Blocks in poll until the listening socket is readable. accept_peer may yield nothing, e.g.
    // for a peer it refuses, and then the loop waits for the next one.
    for (;;) {
      pollfd pfd{lock.listen_fd(), POLLIN, 0};
      ::poll(&pfd, 1, -1);
      auto peer = lock.accept_peer();
      if (!peer) continue;
      PeerRequest request(std::move(*peer));
      // Reads as data arrives until the request is complete. The answer is sent before returning,
      // because hand_over on the other side waits for it.
      for (;;) {
        pollfd in{request.fd(), POLLIN, 0};
        ::poll(&in, 1, -1);
        const auto state = request.read_available();
        if (state == PeerRequest::State::More) continue;
        if (state == PeerRequest::State::Failed) return "<failed>";
        request.answer();
        return request.token();
      }
    }
  }

  testing::TempDir temp_;
  std::filesystem::path dir_;
};

TEST_F(SingleInstanceTest, OnlyOneHolderAtATime) {
  auto first = acquire_instance(dir_);
  ASSERT_TRUE(first && first->has_value());
  EXPECT_FALSE(lock_is_free());
  // Releasing the holder makes the lock available at once.
  first->reset();
  EXPECT_TRUE(lock_is_free());
}

TEST_F(SingleInstanceTest, ReleasedWhenTheHolderEnds) {
  // The child takes the lock and exits with _exit, so no destructor runs. Only the end of the
  // process can release the lock.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = acquire_instance(dir_);
    ::_exit(lock && lock->has_value() ? 0 : 1);  // exits holding the lock
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(lock_is_free());
}

TEST_F(SingleInstanceTest, NotInheritedByAChildProcess) {
  auto lock = acquire_instance(dir_);
  ASSERT_TRUE(lock && lock->has_value());
  // A child that outlives our hold: were the lock's descriptor inherited, it would keep the lock.
  char sleep_name[] = "sleep";
  char duration[] = "300";
  char* argv[] = {sleep_name, duration, nullptr};
  pid_t child = 0;
  // The sleeping child starts while the lock is held and outlives the parent's hold.
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  lock->reset();
  // The result is saved first so the child is killed and reaped before the assertion can end the
  // test.
  const bool free_while_child_runs = lock_is_free();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(free_while_child_runs);
}

TEST_F(SingleInstanceTest, HandsOverTheActivationTokenAndWaitsForTheAnswer) {
  auto lock = acquire_instance(dir_);
  ASSERT_TRUE(lock && lock->has_value());
  // serve_one runs on another thread because hand_over blocks until the answer. **lock unwraps the
  // expected and then the optional.
  auto served = std::async(std::launch::async, [&] { return serve_one(**lock); });
  ASSERT_TRUE(hand_over(dir_, "token_TIME42", kWait));
  EXPECT_EQ(served.get(), "token_TIME42");

  served = std::async(std::launch::async, [&] { return serve_one(**lock); });
  // An empty token travels and is received as empty.
  ASSERT_TRUE(hand_over(dir_, "", kWait));
  EXPECT_EQ(served.get(), "");
}

TEST_F(SingleInstanceTest, HandOverFailsWhenNoInstanceListens) {
  // With no instance and no wait, hand_over fails with the plain contact error.
  auto handed = hand_over(dir_, "", 0ms);
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error().message(), "无法联系正在运行的 Corvana");
}

TEST_F(SingleInstanceTest, HandOverFailsWhenTheInstanceNeverAnswers) {
  auto lock = acquire_instance(dir_);
  ASSERT_TRUE(lock && lock->has_value());
  // Nobody accepts: the connection waits in the backlog and no answer can ever come.
  auto handed = hand_over(dir_, "", 200ms);
  ASSERT_FALSE(handed);
  EXPECT_EQ(common::error_to_string(handed.error()), "无法联系正在运行的 Corvana: 等待回应超时");
}

TEST_F(SingleInstanceTest, RefusesPeersOfAnotherUser) {
  // Connecting as another user needs root, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto lock = acquire_instance(dir_);
  ASSERT_TRUE(lock && lock->has_value());
  // The folders and socket are opened up so the other user can reach the socket at all; the
  // refusal must then come from accept_peer.
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir_ / "instance.sock").c_str(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes 2, 3 and 4 show which step failed in the child.
    if (::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir_ / "instance.sock").c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    ::_exit(::write(fd, "activate\n", 9) == 9 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The connection is complete (connect returned); accept_peer takes it and closes it unread.
  pollfd pfd{(*lock)->listen_fd(), POLLIN, 0};
  // Waits up to 30 s for the pending connection before asking accept_peer to take it.
  ASSERT_EQ(::poll(&pfd, 1, 30'000), 1);
  EXPECT_FALSE((*lock)->accept_peer());
}

TEST(RuntimeDir, RefusesAFolderThatIsNotOursAlone) {
  testing::TempDir temp;
  const auto open = temp / "open";
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  const auto link = temp / "link";
  // The symlink is created before its target exists, and the target is made a 0700 folder
  // afterwards. A link is refused even though it points to a private folder.
  std::filesystem::create_directory_symlink(temp / "private", link);
  std::filesystem::create_directory(temp / "private");
  ::chmod((temp / "private").c_str(), 0700);
  temp.write("file");
  // A 0755 folder, a symlink and a regular file are each refused with a message naming the path.
  for (const auto& dir : {open, link, temp / "file"}) {
    auto checked = ensure_private_dir(dir);
    ASSERT_FALSE(checked) << dir;
    EXPECT_EQ(checked.error().message(), "运行时目录不安全（须为当前用户独有）：" + dir.string());
  }
  // A folder that does not exist yet is created, with mode 0700.
  auto created = ensure_private_dir(temp / "new");
  ASSERT_TRUE(created);
  struct stat st {};
  ASSERT_EQ(::stat(created->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A missing parent is not created, so the call fails.
  EXPECT_FALSE(ensure_private_dir(temp / "missing" / "corvana"));
}

}  // namespace
}  // namespace corvana::shell
