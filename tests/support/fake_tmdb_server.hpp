// A loopback HTTP server that speaks like the metadata service's API and image server, for tests.
//
// It listens on 127.0.0.1 on a free port and answers each request from a script: route(path,
// replies) gives the answers for one path (the query is not part of it), taken in turn, the last
// one repeating; a path without a route gets the service's 404 body. Every request is recorded
// (method, path, query pairs in order, headers) before it is answered.
//
// Besides JSON, status and image answers it can drop the connection, stall before or after the
// headers (until the client gives up), redirect, or send raw bytes. Any answer can be held: the
// request is recorded, then the answer waits until the test releases its Hold, so a test can act
// while a client is certainly in the middle of a request. It is also a proxy: an HTTP
// CONNECT (answered 200, or the status set by set_connect_status) or a SOCKS4, SOCKS4A or SOCKS5
// handshake on a connection turns that connection into a tunnel to itself, and the handshake is
// recorded too.
//
// Usage:
//   FakeTmdbServer server;
//   server.route("/3/search/movie", FakeTmdbServer::Reply::fixture("search_movie.json"));
//   ... point a client at server.api_base() / server.image_base() ...
//   server.requests_to("/3/search/movie")[0].query
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvana::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One request as the server read it.
struct RecordedRequest {
  std::string method;     // "GET"
  std::string path;       // the target before "?", such as "/3/search/movie"
  std::string raw_query;  // the target after "?", as sent
  Pairs query;            // decoded form pairs, in order
  Pairs headers;          // in order, names as sent
  std::string via;        // "" direct, else the protocol of the tunnel it came through

  // The first header of that name, any letter case.
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> query_keys() const;
  std::optional<std::string> query_value(std::string_view key) const;
};

// A client asking the server, as its proxy, for a tunnel.
struct ProxyHandshake {
  std::string protocol;                            // "http-connect", "socks4", "socks4a", "socks5"
  std::string target;                              // "host:port" as the client named it
  std::optional<std::string> user;                 // SOCKS credentials
  std::optional<std::string> password;
  std::optional<std::string> proxy_authorization;  // the CONNECT's Proxy-Authorization header
};

class FakeTmdbServer {
 public:
  // A gate for answers. The test waits until a request has reached it, does what must happen
  // meanwhile, then releases it; from then on every answer it guards goes out at once.
  class Hold {
   public:
    Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

    // Blocks until a request is held here; false when none came within 30 s.
    bool wait_for_request();
    void release();

   private:
    friend class FakeTmdbServer;
    // The server's side: notes the request, then waits for release; false when the server stops
    // first.
    bool pass(int stop_fd);

    int release_fd_ = -1;  // eventfd: readable once released
    std::mutex mutex_;
    std::condition_variable reached_;
    bool requested_ = false;  // a request has arrived
  };

  struct Reply {
    enum class Action {
      Answer,              // status line, headers, body
      Drop,                // close without answering
      StallBeforeHeaders,  // say nothing until the client closes
      StallAfterHeaders,   // send the headers and `body` (announcing more), then nothing
      Raw,                 // send `body` as the whole answer, then close
    };
    Action action = Action::Answer;  // what to do
    int status = 200;                // Answer, StallAfterHeaders
    Pairs headers;                   // besides Content-Length; "Connection: close" closes after
    std::string body;                // body bytes (Raw: the whole answer)
    std::shared_ptr<Hold> hold;      // when set, nothing is sent before it is released

    static Reply json(std::string body, int status = 200);
    // The body of tests/fixtures/tmdb/<name>.
    static Reply fixture(std::string_view name, int status = 200);
    // The service's JSON error body with that status.
    static Reply error(int status);
    // 429, with a Retry-After header when given.
    static Reply too_many_requests(std::optional<std::string> retry_after);
    static Reply image(std::string bytes);
    static Reply redirect(std::string location);
    static Reply drop();
    static Reply stall_before_headers();
    static Reply stall_after_headers(std::string partial_body = {});
    static Reply raw(std::string bytes);
    // `reply`, kept back until `hold` is released.
    static Reply held(std::shared_ptr<Hold> hold, Reply reply);
  };

  FakeTmdbServer();
  FakeTmdbServer(const FakeTmdbServer&) = delete;
  FakeTmdbServer& operator=(const FakeTmdbServer&) = delete;
  ~FakeTmdbServer();

  std::uint16_t port() const { return port_; }
  std::string origin() const;      // "http://127.0.0.1:PORT"
  std::string api_base() const;    // origin() + "/3"
  std::string image_base() const;  // origin() + "/t/p"

  void route(std::string path, std::vector<Reply> replies);
  void route(std::string path, Reply reply);
  // The status a CONNECT gets (200 opens the tunnel).
  void set_connect_status(int status);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  std::vector<ProxyHandshake> handshakes() const;

  // The text of tests/fixtures/tmdb/<name>.
  static std::string fixture_text(std::string_view name);

 private:
  class Connection;

  void accept_loop();
  void serve(int fd);
  Reply next_reply(const std::string& path);
  void record(RecordedRequest request);
  void record(ProxyHandshake handshake);

  int listen_fd_ = -1;
  int stop_fd_ = -1;  // eventfd: readable once the server stops
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::map<std::string, std::pair<std::vector<Reply>, std::size_t>> routes_;  // replies, next
  int connect_status_ = 200;
  std::vector<RecordedRequest> requests_;
  std::vector<ProxyHandshake> handshakes_;
  std::vector<std::thread> connections_;
};

}  // namespace corvana::testing
