// The image scheme: only posters/, stills/ and people/ of the data folder, taken as they arrive.
#include <gtest/gtest.h>

#include <string>

#include "shell/image_scheme.hpp"
#include "support/temp_dir.hpp"

namespace corvana::shell {
namespace {

// Content that is not a JPEG, used to show the body is served unchanged under the JPEG type.
constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n-a-png-";

class ImageSchemeTest : public ::testing::Test {
 protected:
  // Files inside the three folders are reachable. The rest are decoys: files at the root, a folder
  // differing only in case, a name containing "..", and a file whose name holds a literal %31.
  void SetUp() override {
    dir_.write("posters/12.jpg", "poster 12");
    dir_.write("posters/a%31.jpg", "literal escape");
    dir_.write("people/7.jpg", std::string(kPng));
    dir_.write("stills/1.jpg", "still");
    dir_.write("Posters/12.jpg", "capital");
    dir_.write("config.json", "{}");
    dir_.write("library.db", "db");
    dir_.write("posters/a..b.jpg", "dots");
  }

  // Builds AppPaths over the temporary folder for each call and passes a pointer to it. A null
  // pointer is also accepted and answered with 404, as the last test shows.
  SchemeResponse get(std::string_view uri) {
    const app::AppPaths paths{dir_.path()};
    return serve_image(&paths, uri);
  }

  testing::TempDir dir_;
};

TEST_F(ImageSchemeTest, ServesFilesOfTheThreeFoldersAsJpeg) {
  struct Case {
    std::string_view uri;
    std::string_view body;
  };
  // Extra leading slashes after the host are ignored, and a query or fragment is stripped. Percent
  // escapes are not decoded, so the literal "a%31.jpg" file is found.
  const Case cases[] = {
      {"corvana://localhost/posters/12.jpg", "poster 12"},
      {"corvana://localhost//posters/12.jpg", "poster 12"},
      {"corvana://localhost///posters/12.jpg?size=w500", "poster 12"},
      {"corvana://localhost/posters/12.jpg#top", "poster 12"},
      {"corvana://localhost/stills/1.jpg", "still"},
      {"corvana://localhost/people/7.jpg", kPng},  // whatever it holds, sent as a JPEG
      {"corvana://localhost/posters/a%31.jpg", "literal escape"},
  };
  for (const auto& c : cases) {
    const auto response = get(c.uri);
    EXPECT_EQ(response.status, 200) << c.uri;
    EXPECT_EQ(response.body, c.body) << c.uri;
    // Exactly these two headers, in this order, for every file served.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "image/jpeg"}, {"Cache-Control", "public, max-age=86400"}};
    EXPECT_EQ(response.headers, headers) << c.uri;
  }
}

TEST_F(ImageSchemeTest, RefusesEverythingElseWithAnEmpty404) {
  // Every refusal looks the same (404, no headers, no body), whether the file is missing, outside
  // the folders or named by a folder only.
  for (const char* uri : {
           "corvana://localhost/config.json",
           "corvana://localhost/library.db",
           "corvana://localhost/../library.db",
           "corvana://localhost/posters/../library.db",
           "corvana://localhost/posters/a..b.jpg",  // ".." anywhere, also inside a name
           "corvana://localhost/Posters/12.jpg",    // the folder names are exact
           "corvana://localhost/posters/",          // a folder
           "corvana://localhost/posters",
           "corvana://localhost/posters12.jpg",
           "corvana://localhost/stills",
           "corvana://localhost/posters/%31%32.jpg",  // not decoded: no such file
           "corvana://localhost/posters/missing.jpg",
           "corvana://localhost/",
           "corvana://localhost",
           "corvana://localhost/?posters/12.jpg",
       }) {
    const auto response = get(uri);
    EXPECT_EQ(response.status, 404) << uri;
    EXPECT_TRUE(response.headers.empty()) << uri;
    EXPECT_TRUE(response.body.empty()) << uri;
  }
}

TEST_F(ImageSchemeTest, RefusesEveryRequestBeforeSetUp) {
  // A null AppPaths is refused even for a file that exists, as the next line confirms by serving
  // it with real paths.
  EXPECT_EQ(serve_image(nullptr, "corvana://localhost/posters/12.jpg").status, 404);
  EXPECT_EQ(get("corvana://localhost/posters/12.jpg").status, 200);
}

}  // namespace
}  // namespace corvana::shell
