// TLS against a real local server (openssl s_server with a self-signed certificate): peers are
// verified, against the client's own roots only, whatever the system's store or environment says.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "client_fixture.hpp"
#include "scraper/ca_bundle.hpp"
#include "scraper/tmdb_request.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace corvana::scraper {
namespace {

// Runs `args` with its standard error discarded and its standard output sent to `out_fd`, or to
// /dev/null when that is -1; answers the child's pid, or -1.
pid_t spawn(const std::vector<std::string>& args, int out_fd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd < 0) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int run(const std::vector<std::string>& args) {
  const pid_t pid = spawn(args);
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TlsTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string key = (dir / "key.pem").string();
    cert_path_ = (dir / "cert.pem").string();
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert_path_,
                   "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    cert_ = read_file(cert_path_);
    // The server picks a free port and names it ("ACCEPT 127.0.0.1:PORT") once it listens, so
    // no port can be taken in between and nothing waits on a clock.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    server_ = spawn({"openssl", "s_server", "-www", "-accept", "127.0.0.1:0", "-key", key, "-cert", cert_path_},
                    fds[1]);
    ::close(fds[1]);
    server_out_ = ::fdopen(fds[0], "r");
    ASSERT_GT(server_, 0);
    ASSERT_NE(server_out_, nullptr);
    char* line = nullptr;
    std::size_t capacity = 0;
    while (port_ == 0 && ::getline(&line, &capacity, server_out_) > 0) {
      const std::string_view text(line);
      if (text.starts_with("ACCEPT 127.0.0.1:")) port_ = static_cast<std::uint16_t>(std::atoi(line + 17));
    }
    std::free(line);
    ASSERT_NE(port_, 0) << "the test server did not start";
  }
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    if (server_out_) std::fclose(server_out_);
  }

  common::Result<std::optional<SearchResp>> search(std::string_view roots) {
    TmdbEndpoints e = loopback_endpoints("https://127.0.0.1:" + std::to_string(port_) + "/3",
                                         "https://127.0.0.1:" + std::to_string(port_) + "/t/p", waits);
    e.ca_bundle = roots;
    auto client = build_tmdb_client_for(config_with_key(), std::move(e));
    ::testing::internal::CaptureStderr();
    auto result = tmdb_get_json<SearchResp>(*client, "/search/movie", {}, "zh-CN");
    ::testing::internal::GetCapturedStderr();
    return result;
  }

  testing::TempDir dir;
  RecordedWaits waits;
  std::string cert_path_;
  std::string cert_;
  std::uint16_t port_ = 0;
  pid_t server_ = -1;
  std::FILE* server_out_ = nullptr;  // the server's standard output, kept open while it runs
};

TEST_F(TlsTrust, APeerSignedByTheClientsRootsIsAccepted) {
  const auto result = search(cert_);
  // The handshake succeeded; the test server answers HTML, which does not decode.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "解析 TMDB 响应 JSON 失败（结构变更？）");
}

TEST_F(TlsTrust, APeerUnknownToTheBuiltInRootsIsRefusedWhateverTheSystemSays) {
  // The system's store, as OpenSSL would find it, trusts the test certificate.
  ::setenv("SSL_CERT_FILE", cert_path_.c_str(), 1);
  ::setenv("SSL_CERT_DIR", dir.path().c_str(), 1);
  ::setenv("CURL_CA_BUNDLE", cert_path_.c_str(), 1);
  const auto result = search(builtin_ca_bundle());
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  ::unsetenv("CURL_CA_BUNDLE");
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message().starts_with("TMDB 无法连接（Network Error）：/search/movie"))
      << result.error().message();
}

}  // namespace
}  // namespace corvana::scraper
