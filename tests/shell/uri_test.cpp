// The path and origin of the addresses the web view hands the shell.
#include <gtest/gtest.h>

#include "shell/uri.hpp"

namespace corvana::shell {
namespace {

// Each case pairs a URI with its expected path and origin. The query and fragment never belong to
// the path, and a bare authority yields "/". A URI with no "//" authority comes back whole as its
// path, with an empty origin.
TEST(Uri, SplitsPathAndOrigin) {
  struct Case {
    std::string_view uri, path, origin;
  };
  const Case cases[] = {
      {"corvana-app://localhost/index.html", "/index.html", "corvana-app://localhost"},
      {"corvana-app://localhost/assets/a.js?v=1#x", "/assets/a.js", "corvana-app://localhost"},
      {"corvana://localhost", "/", "corvana://localhost"},
      {"corvana://localhost?x", "/", "corvana://localhost"},
      {"https://example.org:8443/a", "/a", "https://example.org:8443"},
      {"about:blank", "about:blank", ""},
  };
  for (const auto& c : cases) {
    // Streaming c.uri names the failing case in the assertion message.
    EXPECT_EQ(uri_path(c.uri), c.path) << c.uri;
    EXPECT_EQ(uri_origin(c.uri), c.origin) << c.uri;
  }
}

TEST(Uri, OnlyTheProgramsOwnPageFilesAreItsPage) {
  EXPECT_TRUE(is_app_page("corvana-app://localhost/index.html"));
  EXPECT_TRUE(is_app_page("corvana-app://localhost/"));
  // Only the scheme "corvana-app" with exactly the host "localhost" and a path counts. A missing
  // path, a host with a suffix, an explicit port, another host or scheme, a file URI and the empty
  // string are each rejected.
  for (const char* uri : {"corvana-app://localhost", "corvana-app://localhost.evil/index.html",
                          "corvana-app://localhost:80/index.html", "corvana-app://other/index.html",
                          "corvana://localhost/index.html", "https://localhost/index.html",
                          "about:blank", "file:///index.html", ""}) {
    EXPECT_FALSE(is_app_page(uri)) << uri;
  }
}

}  // namespace
}  // namespace corvana::shell
