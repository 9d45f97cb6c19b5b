// What the page may call of the shell: the granted keys, the window label, the page's origin and
// the opener's URL scope.
#include <gtest/gtest.h>

#include <string>

#include "shell/permissions.hpp"

namespace corvana::shell {
namespace {

// The program's own page origin, which a granted call must come from.
constexpr std::string_view kApp = "corvana-app://localhost";

// The test pins the number of granted keys at 97.
TEST(Permissions, GrantsNinetySevenFunctionsToTheMainWindowOnly) {
  const auto& table = frontend_permission_table();
  EXPECT_EQ(table.granted.size(), 97u);
  for (const auto& granted : table.granted) {
    // Each granted key passes for "main" at the program's origin. The https URL is given because
    // open_url is among the keys and must also lie in the opener's scope.
    EXPECT_EQ(check_plugin_call(table, granted.key, {"main", kApp}, "https://example.org"),
              PluginAccess::Granted)
        << granted.key;
    // The same keys are refused for another window label at the same origin.
    EXPECT_EQ(check_plugin_call(table, granted.key, {"settings", kApp}), PluginAccess::Refused)
        << granted.key;
  }
}

TEST(Permissions, DecidesEachCall) {
  struct Case {
    std::string_view key;
    PluginCaller caller;
    std::string_view url;
    PluginAccess expected;
  };
  using enum PluginAccess;
  // Grouped cases: plain grants; keys offered but granted to nobody; label and origin mismatches;
  // inexact keys; and the opener's URL scope. For the scope, https, http, mailto and tel pass,
  // while file, javascript, the app's own scheme, a leading space and an empty URL are refused.
  const Case cases[] = {
      {"plugin:event|listen", {"main", kApp}, "", Granted},
      {"plugin:event|unlisten", {"main", kApp}, "", Granted},
      {"plugin:dialog|open", {"main", kApp}, "", Granted},
      {"plugin:app|version", {"main", kApp}, "", Granted},
      // Offered by the facilities but granted to nobody.
      {"plugin:window|set_size", {"main", kApp}, "", Refused},
      {"plugin:opener|open_path", {"main", kApp}, "", Refused},
      {"plugin:webview|create_webview_window", {"main", kApp}, "", Refused},
      // The label is matched whole, and the caller must be the program's own page.
      {"plugin:dialog|open", {"mainx", kApp}, "", Refused},
      {"plugin:dialog|open", {"", kApp}, "", Refused},
      {"plugin:dialog|open", {"main", "https://example.org"}, "", Refused},
      {"plugin:dialog|open", {"main", "corvana://localhost"}, "", Refused},
      // Keys are exact.
      {"plugin:event|Listen", {"main", kApp}, "", Refused},
      {"event|listen", {"main", kApp}, "", Refused},
      {"plugin:event|listen ", {"main", kApp}, "", Refused},
      // The opener's scope.
      {"plugin:opener|open_url", {"main", kApp}, "https://example.org/a?b", Granted},
      {"plugin:opener|open_url", {"main", kApp}, "http://example.org", Granted},
      {"plugin:opener|open_url", {"main", kApp}, "mailto:someone@example.org", Granted},
      {"plugin:opener|open_url", {"main", kApp}, "tel:+861234", Granted},
      {"plugin:opener|open_url", {"main", kApp}, "file:///etc/passwd", Refused},
      {"plugin:opener|open_url", {"main", kApp}, "javascript:alert(1)", Refused},
      {"plugin:opener|open_url", {"main", kApp}, "corvana-app://localhost/index.html", Refused},
      {"plugin:opener|open_url", {"main", kApp}, " https://example.org", Refused},
      {"plugin:opener|open_url", {"main", kApp}, "", Refused},
      {"plugin:opener|open_url", {"main", "https://example.org"}, "https://example.org", Refused},
  };
  const auto& table = frontend_permission_table();
  for (const auto& c : cases) {
    // The key, caller and URL are streamed, so a failing case can be told apart from the others
    // with the same key.
    EXPECT_EQ(check_plugin_call(table, c.key, c.caller, c.url), c.expected)
        << c.key << " from " << c.caller.window_label << " at " << c.caller.origin << " url "
        << c.url;
  }
}

TEST(Permissions, GlobMatchesWholeText) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
  };
  // Matching is anchored at both ends: "*" takes any run, empty included, and "?" takes exactly
  // one character. So "*.png" does not match "x.png.exe", while "**x" matches "x" with both stars
  // taking nothing.
  const Case cases[] = {
      {"main", "main", true},      {"main", "main2", false},     {"main", "", false},
      {"http://*", "http://", true}, {"http://*", "https://x", false}, {"*", "", true},
      {"a*b*c", "aXbYc", true},    {"a*b*c", "aXbY", false},     {"a?c", "abc", true},
      {"a?c", "ac", false},        {"*.png", "x.png.exe", false}, {"**x", "x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace corvana::shell
