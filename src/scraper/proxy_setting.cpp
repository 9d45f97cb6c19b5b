/*
 * Parses the user's proxy setting text into a ProxyServer, and makes a copy of that text fit to
 * show. Both start from scheme_prefix_length, so they agree on where a scheme ends.
 * parse_proxy_setting then reads the optional user and password, the host (a name or a bracketed
 * IPv6 literal) and the port, and reports every rejected text as a "Malformed proxy" error.
 */
#include "scraper/proxy_setting.hpp"

#include "common/ascii.hpp"

namespace corvana::scraper {

namespace {

using common::ascii_lower;
using common::is_ascii_digit;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of a leading "scheme://" (scheme = letter, then letters, digits, "+", "-", "."), or 0.
std::size_t scheme_prefix_length(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0 || !is_alpha(text[0])) return 0;
  for (std::size_t i = 1; i < sep; ++i) {
    const char c = text[i];
    if (!is_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return sep + 3;
}

bool valid_host_char(char c) {
  return is_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
}

std::unexpected<common::Error> malformed(std::string_view why) {
  return common::fail("Malformed proxy: " + std::string(why));
}

}  // namespace

common::Result<ProxyServer> parse_proxy_setting(std::string_view text) {
  ProxyServer proxy;
  std::string_view rest = text;

  const std::size_t prefix = scheme_prefix_length(text);
  std::string scheme = "http";
  if (prefix > 0) {
    scheme = ascii_lower(text.substr(0, prefix - 3));
    rest = text.substr(prefix);
  } else if (text.find("://") != std::string_view::npos) {
    return malformed("unreadable scheme");
  }
  // Without a scheme the proxy is HTTP on port 80; every SOCKS kind defaults to port 1080.
  std::uint16_t default_port = 1080;
  if (scheme == "http") {
    proxy.kind = ProxyKind::Http;
    default_port = 80;
  } else if (scheme == "socks5" || scheme == "socks") {
    proxy.kind = ProxyKind::Socks5;
  } else if (scheme == "socks4a") {
    proxy.kind = ProxyKind::Socks4a;
  } else if (scheme == "socks4") {
    proxy.kind = ProxyKind::Socks4;
  } else {
    return malformed("unknown scheme \"" + scheme + "\"");
  }

  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

  // The last "@" ends the user part, and the first ":" within it ends the user, so a password may
  // hold ":" or "@". For example, "a:b@c@h" gives user "a", password "b@c" and host "h".
  const auto at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = rest.substr(0, at);
    const auto colon = userinfo.find(':');
    if (colon == std::string_view::npos) return malformed("user without password");
    proxy.user = std::string(userinfo.substr(0, colon));
    proxy.password = std::string(userinfo.substr(colon + 1));
    rest = rest.substr(at + 1);
  }

  std::string_view host;
  std::string_view port_text;
  bool has_port = false;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return malformed("unclosed IPv6 address");
    // The brackets stay in the host, so "[::1]:8080" gives host "[::1]" and port 8080.
    host = rest.substr(0, close + 1);
    for (char c : host.substr(1, host.size() - 2)) {
      if (!is_ascii_digit(c) && !(ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') && c != ':' && c != '.') {
        return malformed("invalid IPv6 address");
      }
    }
    if (host.size() == 2) return malformed("missing host");
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return malformed("unexpected text after the host");
      port_text = after.substr(1);
      has_port = true;
    }
  } else {
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = rest.substr(colon + 1);
      has_port = true;
    }
    if (host.empty()) return malformed("missing host");
    for (char c : host) {
      if (!valid_host_char(c)) return malformed("invalid character in host");
    }
  }

  proxy.host = std::string(host);
  proxy.port = default_port;
  if (has_port) {
    // A port of more than five characters is rejected before parsing, and 0 or anything above
    // 65535 after it, for example "70000".
    const auto value = port_text.size() <= 5 ? common::parse_ascii_digits(port_text) : std::nullopt;
    if (!value || *value == 0 || *value > 65535) return malformed("invalid port");
    proxy.port = static_cast<std::uint16_t>(*value);
  }
  return proxy;
}

std::string redact_proxy_setting(std::string_view text) {
  const std::size_t start = scheme_prefix_length(text);
  const auto at = text.rfind('@');
  // Text with no "@" after the scheme has nothing to hide and is returned as it is.
  if (at == std::string_view::npos || at < start) return std::string(text);
  // A user part without ":" may itself be the secret (a token), so it goes whole.
  const auto colon = text.substr(start, at - start).find(':');
  const std::size_t hidden_from = colon == std::string_view::npos ? start : start + colon + 1;
  std::string out(text.substr(0, hidden_from));
  out += "***";
  out += text.substr(at);
  return out;
}

}  // namespace corvana::scraper
