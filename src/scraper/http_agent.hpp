// HTTP GET over libcurl for the metadata client: one request at a time, the headers of its answer
// first, then the body pulled chunk by chunk as the caller reads it (a JSON answer is decoded
// while it arrives; an image is read up to its limit).
//
// Order of calls: one HttpAgent per client (make_http_agent); get(url, headers) per request,
// which sends it and waits for the headers of the final answer or a transport failure; then
// status() and header(), and read() until it answers 0 (the end) or an error. Dropping a response
// before its end aborts the transfer: the body of an error status is never read. A response must
// not outlive its agent, and an agent serves one request at a time (one task uses a client at a
// time).
//
// Timeouts: connecting (TCP, proxy handshake, TLS) is bounded by the connect timeout. From then on
// the read timeout counts silence: no header or body byte for that long ends the transfer. Silence
// before the final headers is a transport failure ("Network Error"); after them it is a read error
// that says "timed out reading response". Nothing bounds a whole transfer that keeps moving.
//
// Trust and proxies: TLS peers are always verified, against the agent's root certificates only;
// the proxy is the one given or none, and the environment (http_proxy, ALL_PROXY, NO_PROXY) never
// decides. Plain HTTP is accepted for loopback hosts only (the tests' server); every other URL
// must be HTTPS. Redirects are followed up to 5 times, to the same kinds of URL.
//
// Transport failures carry the kind texts the callers show: "Bad URL", "Unknown Scheme",
// "Dns Failed", "Connection Failed", "Too Many Redirects", "Bad Status", "Bad Header",
// "Proxy failed to connect", "Provided proxy credentials are incorrect",
// "Insecure request attempted with https_only set" and, for everything else, "Network Error".
//
// HttpAgent and the transfer behind a response are interfaces, and only make_http_agent (with
// the libcurl code beside it) names libcurl: a program that hands a client along but never builds
// one (the scan, a rescan tool) links no HTTP library, and starts without libcurl and the thirty
// libraries it loads.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scraper/proxy_setting.hpp"

namespace corvana::scraper {

struct AgentOptions {
  std::chrono::milliseconds connect_timeout{12'000};  // to open the connection (TLS included)
  std::chrono::milliseconds read_timeout{12'000};     // longest silence once connected
  std::string_view ca_bundle;                          // PEM roots trusted for TLS
  std::optional<ProxyServer> proxy;                      // the proxy for every request, or none
};

// A request that got no answer.
struct TransportFailure {
  std::string kind;  // one of the kind texts above
};

// A body that could not be read to its end.
struct BodyReadError {
  bool timed_out = false;  // silence longer than the read timeout
  std::string text;        // "timed out reading response", or the library's text
};

namespace detail {

// One request whose final headers arrived, as the agent that sent it keeps it.
class Transfer {
 public:
  virtual ~Transfer() = default;
  virtual long status() const = 0;
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  virtual std::expected<std::size_t, BodyReadError> read(char* out, std::size_t capacity) = 0;
};

}  // namespace detail

class HttpResponse {
 public:
  // The answer of a request an agent sent; only agents make one.
  explicit HttpResponse(std::unique_ptr<detail::Transfer> transfer)
      : transfer_(std::move(transfer)) {}

  long status() const { return transfer_->status(); }
  // The first header of that name (any letter case), its value trimmed.
  std::optional<std::string> header(std::string_view name) const {
    return transfer_->header(name);
  }
  // Copies up to `capacity` body bytes into `out`; 0 at the end of the body.
  std::expected<std::size_t, BodyReadError> read(char* out, std::size_t capacity) {
    return transfer_->read(out, capacity);
  }

 private:
  std::unique_ptr<detail::Transfer> transfer_;
};

class HttpAgent {
 public:
  HttpAgent() = default;
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;
  virtual ~HttpAgent() = default;

  // Sends GET `url` with the extra header lines ("Name: value") and waits for the final headers.
  virtual std::expected<HttpResponse, TransportFailure> get(
      const std::string& url, const std::vector<std::string>& header_lines) = 0;
};

// The agent over libcurl, with `options` for every request it sends.
std::unique_ptr<HttpAgent> make_http_agent(AgentOptions options);

// True for "localhost" and for IPv4 127.0.0.0/8 and IPv6 ::1 literals.
bool is_loopback_host(std::string_view host);

}  // namespace corvana::scraper
