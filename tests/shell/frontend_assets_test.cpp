// The embedded page files: the same bytes as the page's build, found by their exact key only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "shell/frontend_assets.hpp"

namespace corvana::shell {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the bytes compare exactly with no newline translation.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks the page build folder given by CORVANA_PAGE_DIST_DIR. Each file's key is "/" plus its path
// relative to that folder with forward slashes, e.g. dist/assets/x.js becomes "/assets/x.js".
TEST(FrontendAssets, EveryFileOfThePageBuildRoundTrips) {
  const fs::path dist = CORVANA_PAGE_DIST_DIR;
  const auto table = embedded_frontend_assets();
  std::set<std::string> built;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const auto key = "/" + fs::relative(entry.path(), dist).generic_string();
    built.insert(key);
    const FrontendAsset* asset = table.find(key);
    ASSERT_NE(asset, nullptr) << key;
    auto decoded = decode(*asset);
    // decode returns an expected-like value; a file that fails to decode stops the test with its
    // key.
    ASSERT_TRUE(decoded) << key;
    EXPECT_EQ(*decoded, read_file(entry.path())) << key;
  }
  std::set<std::string> embedded;
  for (const auto& asset : table.entries()) embedded.insert(std::string(asset.key));
  // Comparing the sets catches files in either direction: embedded but not built, or built but not
  // embedded. The count pins the build at 12 files.
  EXPECT_EQ(embedded, built);
  EXPECT_EQ(embedded.size(), 12u);
}

TEST(FrontendAssets, OnlyTheExactKeyFindsAFile) {
  const auto table = embedded_frontend_assets();
  ASSERT_NE(table.find("/index.html"), nullptr);
  // No normalisation happens: a missing leading slash, different case, a trailing slash, a doubled
  // slash, the root and the empty key all miss.
  for (const char* key : {"index.html", "/Index.html", "/index.html/", "//index.html", "/", ""}) {
    EXPECT_EQ(table.find(key), nullptr) << key;
  }
}

TEST(FrontendAssets, DamagedStreamIsAnError) {
  const auto table = embedded_frontend_assets();
  const FrontendAsset* asset = table.find("/index.html");
  ASSERT_NE(asset, nullptr);
  // A stream cut in half and one with a byte appended both fail, with a message naming the key.
  const std::string cut(asset->compressed.substr(0, asset->compressed.size() / 2));
  const std::string trailing = std::string(asset->compressed) + "x";
  for (const auto& bytes : {cut, trailing}) {
    auto decoded = decode({"/index.html", bytes});
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), "解码页面文件失败：/index.html");
  }
}

TEST(FrontendAssets, ContentTypeFollowsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-C85qWFLd.js", "text/javascript; charset=utf-8"},
      {"/assets/index-DLJ9qdmS.css", "text/css; charset=utf-8"},
      {"/favicon.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/corvana.svg", "image/svg+xml"},
      {"/LICENSE", "application/octet-stream"},
      {"/a.b/readme", "application/octet-stream"},
  };
  // The type comes from the extension of the last path segment only. "/a.b/readme" falls back to
  // octet-stream despite the dot in its folder name, as does "/LICENSE" with none.
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

}  // namespace
}  // namespace corvana::shell
