/*
 * Performs HTTP GET requests with libcurl on one multi handle owned by the agent. get configures
 * an easy handle (protocols, redirects, trust roots, proxy, request headers). It then drives the
 * transfer until the final answer's headers are complete and returns them in an HttpResponse that
 * owns the CurlTransfer. The body is pulled afterwards by read, which drives curl again whenever
 * its buffer runs dry. Both phases share a silence clock that starts once the connection is made,
 * and the request fails when no byte arrives within the read timeout. A failure before final
 * headers is reported as a fixed kind text.
 */
#include "scraper/http_agent.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/ascii.hpp"

namespace corvana::scraper {

namespace {

using Clock = std::chrono::steady_clock;
using common::ascii_iequals;

constexpr long kMaxRedirects = 5;

// Compares case-insensitively in ASCII only; other bytes must match exactly.
bool icontains(std::string_view haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                     [](char x, char y) {
                       return common::ascii_lower(x) == common::ascii_lower(y);
                     }) != haystack.end();
}

// Only trailing CR and LF are stripped, which fits header lines that end in CRLF.
std::string_view trim_http(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

void init_curl_once() {
  static std::once_flag once;
  // curl_global_init must run before other libcurl use, and call_once runs it a single time per
  // process even when agents are created on several threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The host of an absolute URL "scheme://[userinfo@]host[:port]/...", brackets kept for IPv6.
std::string_view url_host(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // rfind takes the last '@', so an '@' inside the userinfo does not cut the host short.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // Without a closing bracket, find yields npos and adding 1 wraps to 0, giving an empty host.
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (ascii_iequals(host, "localhost") || host == "[::1]" || host == "::1") return true;
  // 127.x.y.z: four decimal parts, the first 127.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t pos = 0;
  while (pos <= host.size()) {
    const auto dot = host.find('.', pos);
    const std::string_view part = host.substr(pos, dot == std::string_view::npos ? host.npos : dot - pos);
    const auto value = part.size() <= 3 ? common::parse_ascii_digits(part) : std::nullopt;
    if (!value || *value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

namespace {

// One request in flight: the easy handle in the agent's multi handle and what its callbacks saw.
struct CurlTransfer final : detail::Transfer {
  CURLM* multi = nullptr;                    // the agent's, borrowed
  CURL* easy = nullptr;                      // this request
  curl_slist* request_headers = nullptr;     // extra header lines
  std::chrono::milliseconds read_timeout{};  // longest silence
  char errbuf[CURL_ERROR_SIZE] = {};         // curl's text for the last failure

  std::vector<std::pair<std::string, std::string>> headers;  // of the current answer
  bool block_has_location = false;  // the current answer names a redirect target
  bool headers_done = false;        // the final answer's headers are complete
  long status_code = 0;             // the final answer's status

  std::string body;           // body bytes received and not yet read
  std::size_t body_pos = 0;   // read position in `body`

  bool clock_running = false;      // connected: silence counts from here on
  Clock::time_point last_activity; // when the last byte arrived
  bool timed_out = false;          // silence exceeded the read timeout
  bool finished = false;           // curl ended the transfer
  CURLcode result = CURLE_OK;      // how it ended

  CurlTransfer() = default;
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;
  // The handle is removed from the multi handle before cleanup, so the multi never keeps a freed
  // handle. The multi handle must therefore still exist when a transfer is destroyed.
  ~CurlTransfer() override {
    if (easy) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(request_headers);
  }

  void activity() {
    // Any header or body byte both starts and resets the silence clock.
    clock_running = true;
    last_activity = Clock::now();
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<CurlTransfer*>(user);
    const std::size_t len = size * n;
    const std::string_view line(data, len);
    t->activity();
    // A status line starts a new header block. Redirects and interim answers each send their own
    // block, so only the latest block's headers are kept.
    if (line.starts_with("HTTP/")) {
      t->headers.clear();
      t->block_has_location = false;
    } else if (trim_http(line).empty()) {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      // A block ends at its blank line and becomes final when its code is 200 or more and it is
      // not a redirect that curl will follow. Example: a 301 with Location followed by a 200
      // completes only at the 200. A 304, or a 3xx without Location, is final.
      const bool followed = code >= 300 && code < 400 && code != 304 && t->block_has_location;
      if (code >= 200 && !followed) {
        t->status_code = code;
        t->headers_done = true;
      }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      const std::string_view name = trim_http(line.substr(0, colon));
      const std::string_view value = trim_http(line.substr(colon + 1));
      if (ascii_iequals(name, "location")) t->block_has_location = true;
      t->headers.emplace_back(std::string(name), std::string(value));
    }
    // Returning any value other than len would make curl abort the transfer.
    return len;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<CurlTransfer*>(user);
    t->activity();
    // Body bytes accumulate until read consumes them. Bytes that arrive while headers are still
    // being awaited are kept for read.
    t->body.append(data, size * n);
    return size * n;
  }

  void collect_done() {
    int queued = 0;
    // The loop drains every queued message, but only the one for this transfer's handle is
    // recorded.
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
        finished = true;
        result = m->data.result;
      }
    }
  }

  // Runs curl until `ready()` holds, the transfer ends, or the silence passes the read timeout.
  template <class Ready>
  void drive(Ready ready) {
    for (;;) {
      int running = 0;
      // A failure of the multi handle ends the transfer as a receive error.
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        finished = true;
        result = CURLE_RECV_ERROR;
        return;
      }
      collect_done();
      // The condition is checked right after each perform, so progress made by the callbacks
      // returns without waiting.
      if (ready() || finished) return;
      if (!clock_running) {
        // Before the request is sent, silence is not counted, so the connect timeout set in get
        // governs that phase. A nonzero pretransfer time shows the request is about to go out.
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer > 0) activity();  // connected and the request is on its way
      }
      int wait_ms = 100;
      if (clock_running) {
        const auto silent = Clock::now() - last_activity;
        if (silent >= read_timeout) {
          timed_out = true;
          return;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(read_timeout - silent).count();
        // The wait is the time left before the read timeout, clamped to 1 to 1000 ms. Example:
        // with a 30 s timeout and 29.7 s of silence, it waits 300 ms. Before the clock starts,
        // each poll wakes every 100 ms.
        wait_ms = static_cast<int>(std::clamp<long long>(left, 1, 1000));
      }
      curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
  }

  // The kind text of a request that ended without final headers.
  std::string failure_kind() const {
    if (timed_out) return "Network Error";
    long connect_code = 0;
    // This is the proxy's answer to CONNECT. A code of 0 means no such answer arrived, so only a
    // non-2xx answer counts as a proxy failure.
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (connect_code == 407) return "Provided proxy credentials are incorrect";
    if (connect_code != 0 && (connect_code < 200 || connect_code >= 300))
      return "Proxy failed to connect";
    const std::string_view message(errbuf);
    switch (result) {
      case CURLE_URL_MALFORMAT: return "Bad URL";
      case CURLE_UNSUPPORTED_PROTOCOL:
        // curl files an unreadable status line ("Received HTTP/0.9 when not allowed",
        // "Unsupported response code in HTTP response") under this code too.
        if (icontains(message, "HTTP/0.9") || icontains(message, "response code") ||
            icontains(message, "HTTP version"))
          return "Bad Status";
        return "Unknown Scheme";
      case CURLE_COULDNT_RESOLVE_HOST: return "Dns Failed";
      case CURLE_COULDNT_RESOLVE_PROXY: return "Proxy failed to connect";
      case CURLE_PROXY: return "Proxy failed to connect";
      case CURLE_COULDNT_CONNECT: return "Connection Failed";
      case CURLE_OPERATION_TIMEDOUT: {
        // Only the connect timeout is curl's; before the TCP connection it never opened.
        curl_off_t connected = 0;
        // A connect time of 0 means the TCP connection never completed.
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
        return connected == 0 ? "Connection Failed" : "Network Error";
      }
      case CURLE_TOO_MANY_REDIRECTS: return "Too Many Redirects";
      case CURLE_WEIRD_SERVER_REPLY:
        // "Header without colon", "Invalid Content-Length: value", …
        return icontains(message, "header") || icontains(message, "content-length") ? "Bad Header"
                                                                                     : "Bad Status";
      default: return "Network Error";
    }
  }

  std::string read_error_text() const {
    // errbuf holds curl's detailed message when one was set; otherwise the generic text for the
    // result code is used.
    if (errbuf[0] != '\0') return errbuf;
    return curl_easy_strerror(result);
  }

  long status() const override { return status_code; }

  std::optional<std::string> header(std::string_view name) const override {
    for (const auto& [n, v] : headers) {
      if (ascii_iequals(n, name)) return v;
    }
    return std::nullopt;
  }

  std::expected<std::size_t, BodyReadError> read(char* out, std::size_t capacity) override {
    // Once the buffer is fully read it is reset, and drive runs until new body bytes arrive or the
    // transfer ends. A successful end then reads as 0 bytes. A silence timeout gives an error
    // whose first field is true; other failures give false.
    while (body_pos == body.size()) {
      body.clear();
      body_pos = 0;
      if (timed_out) return std::unexpected(BodyReadError{true, "timed out reading response"});
      if (finished) {
        if (result == CURLE_OK) return 0;
        return std::unexpected(BodyReadError{false, read_error_text()});
      }
      drive([this] { return !body.empty(); });
    }
    // At most capacity bytes are copied per call; the rest waits in the buffer for the next read.
    const std::size_t n = std::min(capacity, body.size() - body_pos);
    std::memcpy(out, body.data() + body_pos, n);
    body_pos += n;
    return n;
  }
};

class CurlAgent final : public HttpAgent {
 public:
  explicit CurlAgent(AgentOptions options) : options_(std::move(options)) {
    init_curl_once();
    multi_ = curl_multi_init();
  }
  // Each HttpResponse returned by get borrows this multi handle, so the agent must outlive all of
  // them.
  ~CurlAgent() override { curl_multi_cleanup(multi_); }

  std::expected<HttpResponse, TransportFailure> get(
      const std::string& url, const std::vector<std::string>& header_lines) override;

 private:
  AgentOptions options_;
  CURLM* multi_ = nullptr;  // keeps open connections between requests
};

}  // namespace

std::unique_ptr<HttpAgent> make_http_agent(AgentOptions options) {
  return std::make_unique<CurlAgent>(std::move(options));
}

std::expected<HttpResponse, TransportFailure> CurlAgent::get(
    const std::string& url, const std::vector<std::string>& header_lines) {
  const bool plain = url.starts_with("http://");
  if (plain && !is_loopback_host(url_host(url))) {
    return std::unexpected(TransportFailure{"Insecure request attempted with https_only set"});
  }
  const char* protocols = plain ? "http,https" : "https";

  // The transfer lives on the heap because curl's callbacks hold its address and HttpResponse
  // later takes ownership of it.
  auto t = std::make_unique<CurlTransfer>();
  t->multi = multi_;
  t->read_timeout = options_.read_timeout;
  t->easy = curl_easy_init();
  // On each early return the unique_ptr destroys the transfer, and its destructor skips a null
  // easy handle.
  if (!t->easy) return std::unexpected(TransportFailure{"Network Error"});
  CURL* e = t->easy;

  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connect_timeout.count()));
  // A value of 0 sets no limit on the whole transfer; the silence check in drive bounds it
  // instead.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L);

  // Trust: the built-in roots only, always verified.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  if (!options_.ca_bundle.empty()) {
    curl_blob blob{const_cast<char*>(options_.ca_bundle.data()), options_.ca_bundle.size(),
                   CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  }

  // Proxy: only the one given; "" switches off curl's reading of the environment.
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  if (const auto& p = options_.proxy) {
    curl_easy_setopt(e, CURLOPT_PROXY, p->host.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(p->port));
    long type = CURLPROXY_HTTP;
    switch (p->kind) {
      case ProxyKind::Http: type = CURLPROXY_HTTP; break;
      case ProxyKind::Socks4: type = CURLPROXY_SOCKS4; break;
      case ProxyKind::Socks4a: type = CURLPROXY_SOCKS4A; break;
      // The hostname variant of SOCKS5 lets the proxy resolve names.
      case ProxyKind::Socks5: type = CURLPROXY_SOCKS5_HOSTNAME; break;
    }
    curl_easy_setopt(e, CURLOPT_PROXYTYPE, type);
    if (p->kind == ProxyKind::Http) {
      // Always a tunnel, so a plain request never shows its query to the proxy either.
      curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
      // The proxy's answer to CONNECT is kept out of on_header, so the status-line logic sees only
      // the server's answers.
      curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    if (p->user) {
      curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, p->user->c_str());
      curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, p->password->c_str());
    }
  } else {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
  }

  for (const auto& line : header_lines) {
    curl_slist* next = curl_slist_append(t->request_headers, line.c_str());
    // When an append fails, the list built so far stays in request_headers and is freed by the
    // transfer's destructor.
    if (!next) return std::unexpected(TransportFailure{"Network Error"});
    t->request_headers = next;
  }
  if (t->request_headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->request_headers);

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

  // The easy handle is cleaned here and nulled, so the destructor does not remove a handle that
  // was never added.
  if (curl_multi_add_handle(t->multi, e) != CURLM_OK) {
    curl_easy_cleanup(e);
    t->easy = nullptr;
    return std::unexpected(TransportFailure{"Network Error"});
  }
  CurlTransfer& tr = *t;
  // drive stops once the final headers are complete; body bytes may still be on their way.
  tr.drive([&tr] { return tr.headers_done; });
  if (tr.headers_done) return HttpResponse(std::move(t));
  // A transfer that ended without error but never completed a final header block is reported as
  // "Bad Status".
  if (tr.finished && tr.result == CURLE_OK) return std::unexpected(TransportFailure{"Bad Status"});
  return std::unexpected(TransportFailure{tr.failure_kind()});
}

}  // namespace corvana::scraper
