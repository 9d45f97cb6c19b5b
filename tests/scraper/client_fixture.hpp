// Clients of the metadata service pointed at the tests' loopback server, and the waits between
// attempts recorded instead of slept.
//
// The timeouts are generous: the server answers at once, but a loaded machine can starve it for a
// long while, and a test must not turn that into a failure. Only a server that certainly says
// nothing after the request is met with a short read timeout (kSilenceTimeout): nothing but the
// timeout can end that silence, however busy the machine is.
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

// A limit that only guards against a hang.
inline constexpr milliseconds kGenerousTimeout{30'000};
// The read timeout against a server that accepts, reads the request and never answers.
inline constexpr milliseconds kSilenceTimeout{300};

// Endpoints on `api_base` and `image_base`: a generous connect timeout and `read_timeout`.
inline TmdbEndpoints loopback_endpoints(const std::string& api_base, const std::string& image_base,
                                       RecordedWaits& waits, milliseconds read_timeout = kGenerousTimeout) {
  TmdbEndpoints e;
  e.api_base = api_base;
  e.image_base = image_base;
  e.api_host = "api.themoviedb.org";
  e.connect_timeout = kGenerousTimeout;
  e.read_timeout = read_timeout;
  e.sleep = waits.sleeper();
  return e;
}

// A loopback port that refuses every connection while this lives: it is bound, so nothing else can
// take it, and never listens.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("refusing port: bind");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // "http://127.0.0.1:" and the port.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Settings holding only a credential.
inline model::AppConfig config_with_key(std::string key = kTestApiKey) {
  model::AppConfig config;
  config.tmdb_api_key = std::move(key);
  return config;
}

// A client of `server` that records its waits in `waits`.
inline TmdbClient client_of(const testing::FakeTmdbServer& server, RecordedWaits& waits,
                            const model::AppConfig& config = config_with_key(),
                            milliseconds read_timeout = kGenerousTimeout) {
  auto c = build_tmdb_client_for(config,
                                 loopback_endpoints(server.api_base(), server.image_base(), waits, read_timeout));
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
