#include <gtest/gtest.h>

#include "client_fixture.hpp"
#include "scraper/tmdb_client.hpp"

namespace corvana::scraper {
namespace {

std::optional<TmdbClient> build(std::optional<std::string> key, std::string language = "zh-CN",
                                std::optional<std::string> proxy = {}, bool adult = false) {
  model::AppConfig config;
  config.tmdb_api_key = std::move(key);
  config.tmdb_language = std::move(language);
  config.tmdb_proxy = std::move(proxy);
  config.tmdb_include_adult = adult;
  return build_tmdb_client(config);
}

TEST(BuildTmdbClient, NoCredentialNoClientAndTheProxyIsNotLookedAt) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(build(std::nullopt, "zh-CN", "https://bad").has_value());
  EXPECT_FALSE(build("", "zh-CN", "https://bad").has_value());
  EXPECT_FALSE(build(" \t\xE3\x80\x80", "zh-CN", "https://bad").has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(BuildTmdbClient, ChoosesTheAuthFromTheTrimmedCredential) {
  const auto key = build("  0123abcd  ");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->auth, TmdbAuth::ApiKey);
  EXPECT_EQ(key->credential, "0123abcd");

  const auto token = build(" eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiJ4In0.sig ", "zh-CN", {}, true);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->auth, TmdbAuth::BearerToken);
  EXPECT_EQ(token->credential, "eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiJ4In0.sig");
  EXPECT_TRUE(token->include_adult);
}

TEST(BuildTmdbClient, BlankLanguageMeansChineseAndOthersAreTrimmed) {
  EXPECT_EQ(build("k", "")->language, "zh-CN");
  EXPECT_EQ(build("k", "  \t")->language, "zh-CN");
  EXPECT_EQ(build("k", " en-US ")->language, "en-US");
}

TEST(BuildTmdbClient, AnUnusableProxyWritesOneLineWithoutTheCredential) {
  struct Case {
    std::optional<std::string> proxy;
    std::string line;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {" \t ", ""},
      {"socks5://127.0.0.1:1080", ""},
      {" https://me:secret@proxy.lan:443 ",
       "[Corvana] TMDB 代理配置无效，将直连：https://me:***@proxy.lan:443（Malformed proxy: unknown "
       "scheme \"https\"）\n"},
      // A user part without a password may be a token: it is hidden whole.
      {"http://token@proxy.lan:3128",
       "[Corvana] TMDB 代理配置无效，将直连：http://***@proxy.lan:3128（Malformed proxy: user without "
       "password）\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(build("k", "zh-CN", c.proxy).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.proxy.value_or("<absent>");
  }
}

TEST(BuildTmdbClient, ProductionTalksHttpsToTheServiceWithBuiltInRoots) {
  const TmdbEndpoints e = production_endpoints();
  EXPECT_EQ(e.api_base, "https://api.themoviedb.org/3");
  EXPECT_EQ(e.image_base, "https://image.tmdb.org/t/p");
  EXPECT_EQ(e.connect_timeout, std::chrono::seconds(12));
  EXPECT_EQ(e.read_timeout, std::chrono::seconds(12));
  EXPECT_NE(e.ca_bundle.find("-----BEGIN CERTIFICATE-----"), std::string_view::npos);
}

}  // namespace
}  // namespace corvana::scraper
