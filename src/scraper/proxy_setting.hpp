// The proxy setting of the metadata client, read by our own parser.
//
// The setting is one text: [scheme "://"] [user ":" password "@"] host [":" port], trailing "/"
// ignored. Schemes: "http" (the default; port 80 by default), "socks5" and "socks" (SOCKS5, the
// host name resolved by the proxy), "socks4a" (likewise), "socks4" (resolved here); SOCKS ports
// default to 1080. The parse gives explicit values so the HTTP library's own defaults never
// decide. A refused setting never reaches the library: the client writes one diagnostic line
// and goes out directly. redact_proxy_setting() is the only form in which a setting is ever shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace corvana::scraper {

enum class ProxyKind { Http, Socks4, Socks4a, Socks5 };

struct ProxyServer {
  ProxyKind kind = ProxyKind::Http;        // protocol spoken to the proxy
  std::string host;                        // name or address; an IPv6 address keeps its brackets
  std::uint16_t port = 0;                  // explicit, defaults applied
  std::optional<std::string> user;         // present together with password
  std::optional<std::string> password;     // present together with user
  friend bool operator==(const ProxyServer&, const ProxyServer&) = default;
};

// Parses a trimmed, non-empty setting. The error's message says what is wrong and never repeats
// the password.
common::Result<ProxyServer> parse_proxy_setting(std::string_view text);

// `text` with its user part (between an optional "scheme://" and the last "@") masked: what follows
// the user part's first ":" becomes "***", or the whole user part when it holds no ":". A text
// without "@" after the scheme comes back unchanged.
std::string redact_proxy_setting(std::string_view text);

}  // namespace corvana::scraper
