// Clients of the metadata service pointed at the tests' loopback server: short timeouts, and the
// waits between attempts recorded instead of slept.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/app_config.hpp"
#include "scraper/tmdb_client.hpp"
#include "support/fake_tmdb_server.hpp"

namespace corvana::scraper {

using std::chrono::milliseconds;
using Reply = testing::FakeTmdbServer::Reply;

// The waits a client asked for, in order.
class RecordedWaits {
 public:
  std::function<void(milliseconds)> sleeper() {
    return [this](milliseconds d) {
      std::lock_guard lock(mutex_);
      waits_.push_back(d);
    };
  }
  std::vector<milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<milliseconds> waits_;
};

inline constexpr const char* kTestApiKey = "0123456789abcdef0123456789abcdef";

// A read timeout for answers that move many bytes: a busy machine may pause a transfer for longer
// than the short default, which is meant for silences a test makes certain.
inline constexpr milliseconds kBulkReadTimeout{30'000};

// Endpoints on `api_base` and `image_base` with a 300 ms read timeout (or `read_timeout`).
inline TmdbEndpoints loopback_endpoints(const std::string& api_base, const std::string& image_base,
                                       RecordedWaits& waits,
                                       milliseconds read_timeout = milliseconds(300)) {
  TmdbEndpoints e;
  e.api_base = api_base;
  e.image_base = image_base;
  e.api_host = "api.themoviedb.org";
  e.connect_timeout = milliseconds(2000);
  e.read_timeout = read_timeout;
  e.sleep = waits.sleeper();
  return e;
}

// A loopback port that nothing listens on (it was free a moment ago).
inline std::uint16_t unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Settings holding only a credential.
inline model::AppConfig config_with_key(std::string key = kTestApiKey) {
  model::AppConfig config;
  config.tmdb_api_key = std::move(key);
  return config;
}

// A client of `server` that records its waits in `waits`.
inline TmdbClient client_of(const testing::FakeTmdbServer& server, RecordedWaits& waits,
                            const model::AppConfig& config = config_with_key(),
                            milliseconds read_timeout = milliseconds(300)) {
  auto c = build_tmdb_client_for(
      config, loopback_endpoints(server.api_base(), server.image_base(), waits, read_timeout));
  if (!c) throw std::logic_error("no credential in the test's settings");
  return std::move(*c);
}

// A server, its client and the waits that client asked for.
class ClientTest : public ::testing::Test {
 protected:
  TmdbClient client(const model::AppConfig& config) { return client_of(server, waits, config); }
  TmdbClient client(const std::string& api_key = kTestApiKey) {
    return client_of(server, waits, config_with_key(api_key));
  }

  testing::FakeTmdbServer server;
  RecordedWaits waits;
};

}  // namespace corvana::scraper
