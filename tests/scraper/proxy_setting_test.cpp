#include "scraper/proxy_setting.hpp"

#include <gtest/gtest.h>

namespace corvana::scraper {
namespace {

ProxyServer proxy(ProxyKind kind, std::string host, std::uint16_t port,
               std::optional<std::string> user = {}, std::optional<std::string> password = {}) {
  return ProxyServer{kind, std::move(host), port, std::move(user), std::move(password)};
}

TEST(ParseProxySetting, AcceptsTheDocumentedFormsWithExplicitPorts) {
  struct Case {
    std::string_view text;
    ProxyServer expected;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", proxy(ProxyKind::Http, "127.0.0.1", 8080)},
      {"proxy.lan", proxy(ProxyKind::Http, "proxy.lan", 80)},
      {"http://proxy.lan:3128//", proxy(ProxyKind::Http, "proxy.lan", 3128)},
      {"HTTP://proxy.lan", proxy(ProxyKind::Http, "proxy.lan", 80)},
      {"socks5://proxy.lan", proxy(ProxyKind::Socks5, "proxy.lan", 1080)},
      {"socks://proxy.lan:9050", proxy(ProxyKind::Socks5, "proxy.lan", 9050)},
      {"socks4a://proxy.lan", proxy(ProxyKind::Socks4a, "proxy.lan", 1080)},
      {"socks4://10.0.0.1:1081/", proxy(ProxyKind::Socks4, "10.0.0.1", 1081)},
      {"http://me:secret@proxy.lan:8080", proxy(ProxyKind::Http, "proxy.lan", 8080, "me", "secret")},
      {"me:secret@proxy.lan", proxy(ProxyKind::Http, "proxy.lan", 80, "me", "secret")},
      {"socks5://me:p@ss:w@proxy.lan", proxy(ProxyKind::Socks5, "proxy.lan", 1080, "me", "p@ss:w")},
      {"[::1]:8080", proxy(ProxyKind::Http, "[::1]", 8080)},
      {"socks5://[fe80::1]", proxy(ProxyKind::Socks5, "[fe80::1]", 1080)},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_proxy_setting(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(ParseProxySetting, RefusesOtherFormsWithoutRepeatingThePassword) {
  const std::string_view refused[] = {
      "https://proxy.lan:443",       // no TLS to the proxy
      "https://me:secret@proxy.lan",
      "socks5h://proxy.lan",
      "ftp://proxy.lan",
      "me@proxy.lan:8080",           // a user part without password
      "http://me@proxy.lan",
      "proxy.lan:0",
      "proxy.lan:65536",
      "proxy.lan:80a",
      "proxy.lan:",
      "http://",
      "http://:8080",
      "proxy.lan/path",
      "proxy lan:8080",
      "[::1",
      "me:sec://ret@proxy.lan",      // no scheme can hold ":"
  };
  for (const auto text : refused) {
    const auto parsed = parse_proxy_setting(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_TRUE(parsed.error().message().starts_with("Malformed proxy")) << parsed.error().message();
    EXPECT_EQ(parsed.error().message().find("secret"), std::string::npos) << text;
    EXPECT_EQ(parsed.error().message().find("ret@"), std::string::npos) << text;
  }
}

TEST(RedactProxySetting, HidesThePasswordOrAUserPartWithoutOne) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"socks5://me:secret@h:1080", "socks5://me:***@h:1080"},
      {"me:secret@h", "me:***@h"},
      {"http://me:pa:ss@w@h:8080", "http://me:***@h:8080"},
      {"me:sec://ret@h", "me:***@h"},
      {"http://h:8080", "http://h:8080"},
      {"http://token@h:3128", "http://***@h:3128"},
      {"token@h:3128", "***@h:3128"},
      {"socks5://@h:1080", "socks5://***@h:1080"},
      {"socks5://me:@h:1080", "socks5://me:***@h:1080"},
      {"http://to@ken@h:3128", "http://***@h:3128"},
      {"h:8080", "h:8080"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_proxy_setting(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace corvana::scraper
