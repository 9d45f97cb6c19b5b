// TLS against a real local server (openssl s_server with a self-signed certificate): peers are
// verified, against the client's own roots only, whatever the system's store or environment says.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "client_fixture.hpp"
#include "scraper/ca_bundle.hpp"
#include "scraper/tmdb_request.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace corvana::scraper {
namespace {

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Runs `args` with its output discarded; answers the child's pid, or -1.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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
    port_ = unused_loopback_port();
    server_ = spawn({"openssl", "s_server", "-quiet", "-www", "-accept",
                     "127.0.0.1:" + std::to_string(port_), "-key", key, "-cert", cert_path_});
    ASSERT_GT(server_, 0);
    for (int i = 0; i < 100 && !accepts(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(accepts(port_));
  }
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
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
