/*
 * Runs the loopback fake server: an acceptor thread waits on the listening socket and starts one
 * thread per connection, which runs serve(). serve() first takes any SOCKS handshake, and in its
 * request loop any HTTP CONNECT, recording each one. It then keeps reading HTTP requests on the
 * same socket and records each request before next_reply() picks its scripted answer. Routes,
 * recordings, the connect status and the connection threads all sit behind mutex_. The stop
 * eventfd is written once by the destructor and never read, so it wakes every poll in the
 * acceptor, the connections and any held answer; each Hold adds its own eventfd so a connection
 * can pause between recording a request and answering it.
 */
#include "support/fake_tmdb_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/ascii.hpp"

namespace corvana::testing {

namespace {

using common::ascii_iequals;

// Decodes form encoding: "+" becomes a space and "%" with two following hex digits becomes that
// byte, so "a+b%2Cc" gives "a b,c"; every other character is copied.
std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Splits at "&" into pairs kept in sent order, each side decoded. A part without "=" gets an empty
// value, so "page=2&x" gives ("page","2") and ("x",""); an empty query gives no pairs.
Pairs parse_query(std::string_view q) {
  Pairs pairs;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view part = q.substr(0, amp);
    const auto eq = part.find('=');
    pairs.emplace_back(form_decode(part.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : form_decode(part.substr(eq + 1)));
    // The last part has no "&" after it; a trailing "&" leaves q empty, so the loop ends without
    // adding a pair.
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return pairs;
}

// Gives the reason phrase for the status line; a status not listed still gets the phrase "Status",
// so the line keeps its three parts.
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Collects six bits per alphabet character and emits a byte whenever eight are pending. The first
// character outside the alphabet, such as "=" padding, ends the input. For "YTpi", four characters
// give 24 bits and so three bytes, "a:b".
std::string base64_decode(std::string_view in) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (char c : in) {
    const auto pos = kAlphabet.find(c);
    if (pos == std::string::npos) break;
    value = (value << 6) | static_cast<unsigned>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (ascii_iequals(n, name)) return v;
  }
  return std::nullopt;
}

// Keys come in sent order, and a repeated key appears once per occurrence.
std::vector<std::string> RecordedRequest::query_keys() const {
  std::vector<std::string> keys;
  for (const auto& [k, v] : query) keys.push_back(k);
  return keys;
}

// Returns the first pair whose key matches exactly, letter case included; nullopt only when the
// key never appears, so an absent key differs from an empty value.
std::optional<std::string> RecordedRequest::query_value(std::string_view key) const {
  for (const auto& [k, v] : query) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// ---- Replies ----

using Reply = FakeTmdbServer::Reply;

Reply Reply::json(std::string body, int status) {
  Reply r;
  r.status = status;
  // serve() adds Content-Length itself, so this is the only header a JSON reply starts with.
  r.headers = {{"Content-Type", "application/json;charset=utf-8"}};
  r.body = std::move(body);
  return r;
}

// fixture_text throws for a missing file, so a misnamed fixture fails while the route is being set
// up rather than when a request arrives.
Reply Reply::fixture(std::string_view name, int status) { return json(fixture_text(name), status); }

Reply Reply::error(int status) {
  const char* message = status == 401   ? "Invalid API key: You must be granted a valid key."
                        : status == 404 ? "The resource you requested could not be found."
                        : status == 429 ? "Your request count is over the allowed limit."
                                        : "Internal error: Something went wrong, contact TMDB.";
  // 401, 404 and 429 each get their own message and status_code; every other status, 500 included,
  // gets the internal-error message and code 11.
  const int code = status == 401 ? 7 : status == 404 ? 34 : status == 429 ? 25 : 11;
  return json(std::string(R"({"success":false,"status_code":)") + std::to_string(code) +
                  R"(,"status_message":")" + message + "\"}",
              status);
}

Reply Reply::too_many_requests(std::optional<std::string> retry_after) {
  // Starts from the 429 error body, so only the optional header differs from error(429).
  Reply r = error(429);
  if (retry_after) r.headers.emplace_back("Retry-After", *retry_after);
  return r;
}

Reply Reply::image(std::string bytes) {
  Reply r;
  r.headers = {{"Content-Type", "image/jpeg"}};
  r.body = std::move(bytes);
  return r;
}

// Carries no body; serve() still adds "Content-Length: 0".
Reply Reply::redirect(std::string location) {
  Reply r;
  r.status = 302;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

Reply Reply::drop() {
  Reply r;
  r.action = Action::Drop;
  return r;
}

Reply Reply::stall_before_headers() {
  Reply r;
  r.action = Action::StallBeforeHeaders;
  return r;
}

Reply Reply::stall_after_headers(std::string partial_body) {
  // Goes out with the JSON Content-Type and this partial body; serve() announces a longer length.
  Reply r = json(std::move(partial_body));
  r.action = Action::StallAfterHeaders;
  return r;
}

// Status and headers are ignored for Raw; body is the entire answer.
Reply Reply::raw(std::string bytes) {
  Reply r;
  r.action = Action::Raw;
  r.body = std::move(bytes);
  return r;
}

// The shared pointer lets one Hold gate several replies or routes; the reply's own action is kept.
Reply Reply::held(std::shared_ptr<Hold> hold, Reply reply) {
  reply.hold = std::move(hold);
  return reply;
}

// ---- Holds ----

FakeTmdbServer::Hold::Hold() : release_fd_(::eventfd(0, EFD_CLOEXEC)) {
  if (release_fd_ < 0) throw std::runtime_error("fake server: eventfd");
}

FakeTmdbServer::Hold::~Hold() { ::close(release_fd_); }

bool FakeTmdbServer::Hold::wait_for_request() {
  std::unique_lock lock(mutex_);
  // The predicate also covers a request that arrived before the wait began. requested_ is never
  // reset, so after the first held request every later call returns true at once.
  return reached_.wait_for(lock, std::chrono::seconds(30), [this] { return requested_; });
}

void FakeTmdbServer::Hold::release() {
  // Never read back: the descriptor stays readable and lets every later request through too.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(release_fd_, &one, sizeof one);
}

// Runs on the connection thread after the request has been recorded. It sets requested_ under the
// mutex before notifying, so wait_for_request cannot miss the arrival. The stop check comes first,
// so a stopping server never sends the answer, even one already released.
bool FakeTmdbServer::Hold::pass(int stop_fd) {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  reached_.notify_all();
  pollfd fds[2] = {{release_fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    // A signal that interrupts poll is retried rather than treated as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents & POLLIN) return true;
  }
}

std::string FakeTmdbServer::fixture_text(std::string_view name) {
  // CORVANA_FIXTURES_DIR comes from the build; binary mode keeps the file's bytes unchanged in the
  // body.
  const std::string path = std::string(CORVANA_FIXTURES_DIR) + "/tmdb/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- One connection ----

// Buffered reads and writes on one socket that give up when the server stops or the peer closes.
class FakeTmdbServer::Connection {
 public:
  // The Connection owns fd and closes it on destruction, so every early return in serve() closes
  // the socket; stop_fd is only borrowed.
  Connection(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}
  ~Connection() { ::close(fd_); }

  // Waits for more bytes; false when the peer closed or the server stops.
  bool fill() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN)) return false;
      // Any event on the socket, hangup or error included, leads to the recv below, which then
      // returns zero or less and ends reading.
      if (fds[0].revents) break;
    }
    char chunk[4096];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  // Blocks until n bytes are buffered and takes exactly those. Bytes past n stay buffered, which
  // lets a SOCKS handshake and the HTTP request after it share one socket.
  std::optional<std::string> read_exact(std::size_t n) {
    while (buffer_.size() < n) {
      if (!fill()) return std::nullopt;
    }
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return out;
  }

  // Returns the text before the first terminator and drops the terminator itself; nullopt when the
  // connection ends first, even with bytes buffered.
  std::optional<std::string> read_until(std::string_view terminator) {
    for (;;) {
      const auto at = buffer_.find(terminator);
      if (at != std::string::npos) {
        std::string out = buffer_.substr(0, at);
        buffer_.erase(0, at + terminator.size());
        return out;
      }
      if (!fill()) return std::nullopt;
    }
  }

  // Looks at the first byte without consuming it, so the HTTP parser still sees it when it is not
  // a SOCKS version.
  std::optional<unsigned char> peek() {
    while (buffer_.empty()) {
      if (!fill()) return std::nullopt;
    }
    return static_cast<unsigned char>(buffer_[0]);
  }

  void send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; on any error
      // the rest of the bytes are dropped without reporting.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Holds the connection open, saying nothing, until the client closes it or the server stops.
  void wait_for_close() {
    while (fill()) buffer_.clear();
  }

 private:
  int fd_;
  int stop_fd_;
  std::string buffer_;
};

// ---- The server ----

FakeTmdbServer::FakeTmdbServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listen_fd_ < 0 || stop_fd_ < 0) throw std::runtime_error("fake server: socket");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, read back by getsockname below.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("fake server: bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // port_ is set before the acceptor starts, so port() and origin() are ready once the constructor
  // returns.
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The stop eventfd is never read, so this one write keeps it readable for every poll from now on.
// The acceptor is joined before the list is swapped, so no thread is added after the swap. Both
// descriptors close only after every thread polling them has ended.
FakeTmdbServer::~FakeTmdbServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(stop_fd_, &one, sizeof one);
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

std::string FakeTmdbServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakeTmdbServer::api_base() const { return origin() + "/3"; }
std::string FakeTmdbServer::image_base() const { return origin() + "/t/p"; }

void FakeTmdbServer::route(std::string path, std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier script for the path and restarts it at its first reply.
  routes_[std::move(path)] = {std::move(replies), 0};
}

void FakeTmdbServer::route(std::string path, Reply reply) {
  route(std::move(path), std::vector<Reply>{std::move(reply)});
}

void FakeTmdbServer::set_connect_status(int status) {
  std::lock_guard lock(mutex_);
  connect_status_ = status;
}

std::vector<RecordedRequest> FakeTmdbServer::requests() const {
  std::lock_guard lock(mutex_);
  // Copied under the lock: a snapshot that later requests do not change.
  return requests_;
}

std::vector<RecordedRequest> FakeTmdbServer::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests()) {
    // Matches the path exactly; the query is not part of it.
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

std::vector<ProxyHandshake> FakeTmdbServer::handshakes() const {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

void FakeTmdbServer::record(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

void FakeTmdbServer::record(ProxyHandshake handshake) {
  std::lock_guard lock(mutex_);
  handshakes_.push_back(std::move(handshake));
}

// With replies {A, B}, the first request gets A and every later one B, because next keeps counting
// while the index stops at the last reply. An unknown path or an empty script gets error(404). The
// reply is copied so it stays valid after the lock is released.
FakeTmdbServer::Reply FakeTmdbServer::next_reply(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = routes_.find(path);
  if (it == routes_.end() || it->second.first.empty()) return Reply::error(404);
  auto& [replies, next] = it->second;
  const Reply r = replies[std::min(next, replies.size() - 1)];
  ++next;
  return r;
}

void FakeTmdbServer::accept_loop() {
  // Polling the stop eventfd too means stopping does not wait for another connection; a failed
  // accept is skipped.
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Taken because the destructor swaps connections_ under the same lock.
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// Runs on its own thread until the peer closes, the server stops, or a reply ends the connection.
void FakeTmdbServer::serve(int fd) {
  Connection c(fd, stop_fd_);
  std::string via;

  // A SOCKS client speaks first with its version byte.
  const auto first = c.peek();
  if (!first) return;
  // SOCKS5 first sends its version byte and method count, then the offered methods. Method 2 (user
  // name and password) is chosen when offered; otherwise method 0 (no authentication).
  if (*first == 5) {
    ProxyHandshake h;
    h.protocol = "socks5";
    auto head = c.read_exact(2);
    if (!head) return;
    auto methods = c.read_exact(static_cast<unsigned char>((*head)[1]));
    if (!methods) return;
    if (methods->find('\x02') != std::string::npos) {
      c.send_all(std::string("\x05\x02", 2));
      auto ver_ulen = c.read_exact(2);
      if (!ver_ulen) return;
      // This is the credential sub-negotiation: version and user length, user, password length,
      // password. The answer's second byte 0 reports success.
      h.user = c.read_exact(static_cast<unsigned char>((*ver_ulen)[1]));
      auto plen = c.read_exact(1);
      if (!h.user || !plen) return;
      h.password = c.read_exact(static_cast<unsigned char>((*plen)[0]));
      if (!h.password) return;
      c.send_all(std::string("\x01\x00", 2));
    } else {
      c.send_all(std::string("\x05\x00", 2));
    }
    // The connect request holds version, command, a reserved byte and the address type; the
    // command is not checked.
    auto req = c.read_exact(4);
    if (!req) return;
    std::string host;
    const unsigned char atyp = static_cast<unsigned char>((*req)[3]);
    // Type 1 is four IPv4 bytes and type 3 a length-prefixed host name; any other type is read as
    // sixteen IPv6 bytes and written in brackets.
    if (atyp == 1) {
      auto a = c.read_exact(4);
      if (!a) return;
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, a->data(), text, sizeof text);
      host = text;
    } else if (atyp == 3) {
      auto len = c.read_exact(1);
      if (!len) return;
      auto name = c.read_exact(static_cast<unsigned char>((*len)[0]));
      if (!name) return;
      host = *name;
    } else {
      auto a = c.read_exact(16);
      if (!a) return;
      char text[INET6_ADDRSTRLEN];
      ::inet_ntop(AF_INET6, a->data(), text, sizeof text);
      host = std::string("[") + text + "]";
    }
    auto port = c.read_exact(2);
    if (!port) return;
    // The port is big-endian: bytes 0x01 0xBB give 443.
    h.target = host + ":" +
               std::to_string((static_cast<unsigned char>((*port)[0]) << 8) |
                              static_cast<unsigned char>((*port)[1]));
    // Grants the request with an all-zero IPv4 bound address. The client's next bytes, the
    // tunnelled HTTP request, arrive on this same socket.
    c.send_all(std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    // via tags every request that follows on this connection.
    via = h.protocol;
    record(std::move(h));
  } else if (*first == 4) {
    // SOCKS4 sends version, command, a big-endian port and four address bytes, then a
    // NUL-terminated user id.
    auto head = c.read_exact(8);
    if (!head) return;
    const unsigned port = (static_cast<unsigned char>((*head)[2]) << 8) |
                          static_cast<unsigned char>((*head)[3]);
    const std::string ip = head->substr(4, 4);
    auto user = c.read_until(std::string_view("\0", 1));
    if (!user) return;
    ProxyHandshake h;
    // An address 0.0.0.x with x nonzero marks SOCKS4A, whose host name follows as a second
    // NUL-terminated string.
    if (ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] != 0) {
      h.protocol = "socks4a";
      auto name = c.read_until(std::string_view("\0", 1));
      if (!name) return;
      h.target = *name + ":" + std::to_string(port);
    } else {
      h.protocol = "socks4";
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, ip.data(), text, sizeof text);
      h.target = std::string(text) + ":" + std::to_string(port);
    }
    // An empty user id is recorded as no user.
    if (!user->empty()) h.user = *user;
    // 0x5a in the second byte grants the request.
    c.send_all(std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8));
    via = h.protocol;
    record(std::move(h));
  }

  for (;;) {
    // Each pass parses one request head, up to the blank line.
    auto head = c.read_until("\r\n\r\n");
    if (!head) return;
    std::istringstream lines(*head);
    std::string request_line;
    std::getline(lines, request_line);
    // getline keeps the "\r" of "\r\n", so it is trimmed.
    if (!request_line.empty() && request_line.back() == '\r') request_line.pop_back();
    RecordedRequest r;
    std::istringstream parts(request_line);
    std::string target;
    // The method and target are the first two words; the HTTP version is ignored.
    parts >> r.method >> target;
    // Headers split at the first colon, with leading spaces removed from the value; a line without
    // a colon is skipped.
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
    }

    // A CONNECT is recorded as a handshake, not as a request.
    if (r.method == "CONNECT") {
      ProxyHandshake h;
      h.protocol = "http-connect";
      h.target = target;
      h.proxy_authorization = r.header("Proxy-Authorization");
      // "Basic YTpi" decodes to "a:b", giving user "a" and password "b"; without a colon, the
      // whole text is the user and no password is set.
      if (h.proxy_authorization && h.proxy_authorization->starts_with("Basic ")) {
        const std::string pair = base64_decode(h.proxy_authorization->substr(6));
        const auto colon = pair.find(':');
        h.user = pair.substr(0, colon);
        if (colon != std::string::npos) h.password = pair.substr(colon + 1);
      }
      int status = 0;
      {
        std::lock_guard lock(mutex_);
        status = connect_status_;
      }
      // Recorded before answering, whatever status follows.
      record(std::move(h));
      // Either way the loop goes on with the same socket. After 200, the next head is the
      // tunnelled request; after a refusal, the client can send another CONNECT.
      if (status == 200) {
        c.send_all("HTTP/1.1 200 Connection established\r\n\r\n");
        via = "http-connect";
      } else {
        c.send_all("HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                   "\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n");
      }
      continue;
    }

    // "/3/search/movie?query=a+b&page=2" gives path "/3/search/movie", raw_query
    // "query=a+b&page=2" and pairs ("query","a b"), ("page","2"). Without "?", the query stays
    // empty.
    const auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) {
      r.raw_query = target.substr(q + 1);
      r.query = parse_query(r.raw_query);
    }
    r.via = via;
    // Copied because r is moved into the record next.
    const std::string path = r.path;
    // Recording before choosing and holding the answer makes a held request already visible in
    // requests().
    record(std::move(r));

    const Reply reply = next_reply(path);
    // A held answer waits here; if the server stops first, the connection closes unanswered.
    if (reply.hold && !reply.hold->pass(stop_fd_)) return;
    std::string head_text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [n, v] : reply.headers) head_text += n + ": " + v + "\r\n";
    switch (reply.action) {
      case Reply::Action::Answer:
        // Content-Length always matches the body, so the client can read the next answer on the
        // same connection.
        head_text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
        c.send_all(head_text + reply.body);
        // A scripted "Connection: close", compared without letter case, closes after the answer;
        // otherwise the loop waits for the next request.
        for (const auto& [n, v] : reply.headers) {
          if (ascii_iequals(n, "Connection") && ascii_iequals(v, "close")) return;
        }
        break;
      case Reply::Action::Drop:
        // Returning destroys the Connection, which closes the socket with nothing sent.
        return;
      case Reply::Action::StallBeforeHeaders:
        // Discards whatever the client sends until it closes or the server stops.
        c.wait_for_close();
        return;
      case Reply::Action::StallAfterHeaders:
        // Announces 1000 bytes more than are sent, so the client keeps waiting for body that never
        // comes.
        head_text += "Content-Length: " + std::to_string(reply.body.size() + 1000) + "\r\n\r\n";
        c.send_all(head_text + reply.body);
        c.wait_for_close();
        return;
      case Reply::Action::Raw:
        // Only the body goes out; head_text is not used.
        c.send_all(reply.body);
        return;
    }
  }
}

}  // namespace corvana::testing
