// tmdb_get_json against the loopback server: what each request carries, and what each answer or
// failure of the service turns into (attempts, waits, messages).
#include "scraper/tmdb_request.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "client_fixture.hpp"

namespace corvana::scraper {
namespace {

using testing::FakeTmdbServer;

const std::string kSearchOk = R"({"page":1,"results":[{"id":603,"title":"黑客帝国"}]})";

const QueryPairs kSearchPairs{{"query", "黑客 帝国&1"}, {"include_adult", "false"}};

std::string cannot_connect(std::string_view kind, std::string_view path = "/search/movie") {
  return "TMDB 无法连接（" + std::string(kind) + "）：" + std::string(path) +
         "。可能是网络不通或被拦截——中国大陆访问 api.themoviedb.org 通常需要代理";
}

std::string retry_lines(std::string_view kind, std::string_view path = "/search/movie") {
  return "[Corvana] TMDB 连接失败（" + std::string(kind) + "），重试 1/3：" + std::string(path) +
         "\n[Corvana] TMDB 连接失败（" + std::string(kind) + "），重试 2/3：" + std::string(path) + "\n";
}

common::Result<std::optional<SearchResp>> search(const TmdbClient& c) {
  return tmdb_get_json<SearchResp>(c, "/search/movie", kSearchPairs, c.language);
}

using TmdbGetJson = ClientTest;

TEST_F(TmdbGetJson, ApiKeyGoesRightAfterTheLanguageThenTheCallersPairs) {
  server.route("/3/search/movie", Reply::json(kSearchOk));
  const auto result = search(client("  " + std::string(kTestApiKey) + " "));
  ASSERT_TRUE(result.has_value()) << common::error_to_string(result.error());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->results.at(0).id, 603);

  const auto requests = server.requests_to("/3/search/movie");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.raw_query, "language=zh-CN&api_key=" + std::string(kTestApiKey) +
                             "&query=%E9%BB%91%E5%AE%A2+%E5%B8%9D%E5%9B%BD%261&include_adult=false");
  EXPECT_EQ(r.query_value("query"), "黑客 帝国&1");
  EXPECT_EQ(r.header("Authorization"), std::nullopt);
  EXPECT_EQ(r.header("User-Agent"), std::nullopt);
  EXPECT_TRUE(waits.waits().empty());
}

TEST_F(TmdbGetJson, BearerTokenGoesInTheHeaderAndNeverInTheQuery) {
  server.route("/3/search/movie", Reply::json(kSearchOk));
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiJhYmMifQ.c2ln";
  ASSERT_TRUE(search(client(token)).has_value());
  const auto r = server.requests_to("/3/search/movie").at(0);
  EXPECT_EQ(r.query_keys(), (std::vector<std::string>{"language", "query", "include_adult"}));
  EXPECT_EQ(r.header("Authorization"), "Bearer " + token);
}

TEST_F(TmdbGetJson, ATokenThatWouldBreakTheHeaderIsNeverSent) {
  const auto result = search(client("eyJ.x\r\nX-Injected: 1"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "TMDB 凭据含有控制字符，无法作为请求头发送");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TmdbGetJson, NotFoundIsNothingAndIsNotTriedAgain) {
  server.route("/3/search/movie", Reply::error(404));
  const auto result = search(client());
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(TmdbGetJson, ErrorStatusesFailAtOnceWithoutReadingTheBody) {
  struct Case {
    int status;
    std::string message;
  };
  const Case cases[] = {
      {401, std::string(kTmdbAuthFailedMessage)},
      {500, "TMDB 请求返回 HTTP 500：/search/movie"},
      {503, "TMDB 请求返回 HTTP 503：/search/movie"},
      {400, "TMDB 请求返回 HTTP 400：/search/movie"},
  };
  EXPECT_EQ(kTmdbAuthFailedMessage,
            "TMDB 鉴权失败（HTTP 401）：凭据无效。注意 v3 API Key（纯十六进制）与 v4 读取令牌（eyJ… "
            "开头）是不同字段，请在 TMDB「API 设置」核对后填入");
  for (const auto& c : cases) {
    FakeTmdbServer fresh;
    // A body that would not decode: the message must come from the status alone.
    fresh.route("/3/search/movie", Reply::json("<html>oops</html>", c.status));
    const auto result = search(client_of(fresh, waits));
    ASSERT_FALSE(result.has_value()) << c.status;
    EXPECT_EQ(result.error().chain(), std::vector<std::string>{c.message});
    EXPECT_EQ(fresh.requests().size(), 1u) << c.status;
  }
  EXPECT_TRUE(waits.waits().empty());
}

TEST_F(TmdbGetJson, TooManyRequestsWaitsAsRetryAfterSaysThenTriesAgain) {
  struct Case {
    std::optional<std::string> retry_after;
    std::vector<milliseconds> waits;
  };
  const Case cases[] = {
      {std::nullopt, {milliseconds(1000)}},
      {"", {milliseconds(1000)}},
      {"+3", {milliseconds(3000)}},
      {"abc", {milliseconds(1000)}},
      {"Wed, 21 Oct 2015 07:28:00 GMT", {milliseconds(1000)}},
      {"-1", {milliseconds(1000)}},
      {"2.5", {milliseconds(1000)}},
      {"+", {milliseconds(1000)}},
      {"99999999999999999999999", {milliseconds(1000)}},
      {"30", {milliseconds(10000)}},
      {"120", {milliseconds(10000)}},
      {"0", {}},
  };
  for (const auto& c : cases) {
    FakeTmdbServer fresh;
    RecordedWaits recorded;
    fresh.route("/3/search/movie", {Reply::too_many_requests(c.retry_after), Reply::json(kSearchOk)});
    const auto result = search(client_of(fresh, recorded));
    ASSERT_TRUE(result.has_value()) << c.retry_after.value_or("<absent>");
    EXPECT_EQ((*result)->results.at(0).id, 603);
    EXPECT_EQ(recorded.waits(), c.waits) << c.retry_after.value_or("<absent>");
    EXPECT_EQ(fresh.requests().size(), 2u);
  }
}

TEST_F(TmdbGetJson, ThreeTooManyRequestsEndWithTheStatusError) {
  server.route("/3/search/movie", Reply::too_many_requests("2"));
  const auto result = search(client());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "TMDB 请求返回 HTTP 429：/search/movie");
  EXPECT_EQ(waits.waits(), (std::vector<milliseconds>{milliseconds(2000), milliseconds(2000)}));
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(TmdbGetJson, ThreeTransportFailuresWriteTwoRetryLinesAndFail) {
  server.route("/3/search/movie", Reply::drop());
  const TmdbClient c = client();
  ::testing::internal::CaptureStderr();
  const auto result = search(c);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines, retry_lines("Network Error"));
  EXPECT_EQ(lines.find(kTestApiKey), std::string::npos);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().chain(), std::vector<std::string>{cannot_connect("Network Error")});
  EXPECT_EQ(waits.waits(), (std::vector<milliseconds>{milliseconds(700), milliseconds(1400)}));
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(TmdbGetJson, ATransportFailureThenAnAnswerGivesTheRecord) {
  server.route("/3/search/movie", {Reply::drop(), Reply::json(kSearchOk)});
  const TmdbClient c = client();
  ::testing::internal::CaptureStderr();
  const auto result = search(c);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)->results.at(0).id, 603);
  EXPECT_EQ(waits.waits(), std::vector<milliseconds>{milliseconds(700)});
}

TEST_F(TmdbGetJson, EveryOutcomeCountsAgainstTheSameThreeAttempts) {
  Reply busy = Reply::too_many_requests("1");
  busy.headers.emplace_back("Connection", "close");
  server.route("/3/search/movie", {Reply::drop(), busy, Reply::drop()});
  const TmdbClient c = client();
  ::testing::internal::CaptureStderr();
  const auto result = search(c);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), cannot_connect("Network Error"));
  EXPECT_EQ(waits.waits(), (std::vector<milliseconds>{milliseconds(700), milliseconds(1000)}));
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(TmdbGetJson, SilenceBeforeTheHeadersIsATransportFailure) {
  server.route("/3/search/movie", Reply::stall_before_headers());
  const TmdbClient c = client_of(server, waits, config_with_key(), kSilenceTimeout);
  ::testing::internal::CaptureStderr();
  const auto result = search(c);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), retry_lines("Network Error"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), cannot_connect("Network Error"));
}

// The headers must arrive before the silence, so the read timeout stays the generous one: a short
// one would race the server for them. The test waits it out.
TEST_F(TmdbGetJson, ABodyThatStallsIsADecodeErrorAndIsNotTriedAgain) {
  server.route("/3/search/movie", Reply::stall_after_headers(R"({"results":[{"id":603,)"));
  const auto result = search(client());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().chain(), (std::vector<std::string>{"解析 TMDB 响应 JSON 失败（结构变更？）",
                                                              "timed out reading response"}));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(waits.waits().empty());
}

TEST_F(TmdbGetJson, ABodyOfTheWrongShapeIsADecodeErrorWithTheReadersText) {
  struct Case {
    std::string body;
    std::string inner_start;
  };
  const Case cases[] = {
      {"<html>Bad Gateway</html>", "Failed to read JSON: parse error at line 1, column 1"},
      {R"({"results":[{"title":"no id"}]})", "Failed to read JSON: missing field `id`"},
      {R"({"results":null})", "Failed to read JSON: invalid type: null, expected a sequence"},
      {"", "Failed to read JSON: parse error"},
  };
  for (const auto& c : cases) {
    FakeTmdbServer fresh;
    fresh.route("/3/search/movie", Reply::json(c.body));
    const auto result = search(client_of(fresh, waits));
    ASSERT_FALSE(result.has_value()) << c.body;
    ASSERT_EQ(result.error().chain().size(), 2u);
    EXPECT_EQ(result.error().chain()[0], "解析 TMDB 响应 JSON 失败（结构变更？）");
    EXPECT_TRUE(result.error().chain()[1].starts_with(c.inner_start)) << result.error().chain()[1];
    EXPECT_EQ(fresh.requests().size(), 1u);
  }
}

TEST_F(TmdbGetJson, TransportFailuresAreNamedByTheirKind) {
  struct Case {
    std::string api_base;  // empty: the server's
    Reply reply;
    std::string kind;
  };
  const RefusingPort refusing;
  const std::string refused = refusing.origin() + "/3";
  const Case cases[] = {
      {refused, Reply::error(404), "Connection Failed"},
      {"http://example.com/3", Reply::error(404), "Insecure request attempted with https_only set"},
      {"ftp://127.0.0.1/3", Reply::error(404), "Unknown Scheme"},
      {"https://exa mple.com/3", Reply::error(404), "Bad URL"},
      {"", Reply::redirect("/3/search/movie"), "Too Many Redirects"},
      {"", Reply::raw("garbage\r\n\r\n"), "Bad Status"},
      {"", Reply::raw("HTTP/1.1 2x0 OK\r\n\r\n"), "Bad Status"},
      {"", Reply::raw("HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n{}"), "Bad Header"},
      {"", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n{}"), "Bad Header"},
      {"", Reply::drop(), "Network Error"},
  };
  for (const auto& c : cases) {
    FakeTmdbServer fresh;
    RecordedWaits recorded;
    fresh.route("/3/search/movie", c.reply);
    auto cl = build_tmdb_client_for(
        config_with_key(),
        loopback_endpoints(c.api_base.empty() ? fresh.api_base() : c.api_base, fresh.image_base(),
                           recorded));
    ::testing::internal::CaptureStderr();
    const auto result = search(*cl);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), retry_lines(c.kind));
    ASSERT_FALSE(result.has_value()) << c.kind;
    EXPECT_EQ(result.error().message(), cannot_connect(c.kind));
    EXPECT_EQ(recorded.waits(), (std::vector<milliseconds>{milliseconds(700), milliseconds(1400)}));
  }
}

TEST_F(TmdbGetJson, TheEnvironmentNeverChoosesAProxy) {
  server.route("/3/search/movie", Reply::json(kSearchOk));
  const RefusingPort refusing;
  const std::string dead = refusing.origin();
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    ::setenv(name, dead.c_str(), 1);
  }
  const auto result = search(client());
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    ::unsetenv(name);
  }
  ASSERT_TRUE(result.has_value()) << common::error_to_string(result.error());
  EXPECT_EQ(server.requests().at(0).via, "");
}

class ThroughProxy : public ClientTest {
 protected:
  // A client whose proxy is the server itself, reaching the API at `api_host`.
  TmdbClient proxied(const std::string& proxy, const std::string& api_host = "127.0.0.1") {
    model::AppConfig config;
    config.tmdb_api_key = kTestApiKey;
    config.tmdb_proxy = proxy;
    const std::string base = "http://" + api_host + ":" + std::to_string(server.port()) + "/3";
    return *build_tmdb_client_for(config, loopback_endpoints(base, server.image_base(), waits));
  }
  std::string port() const { return std::to_string(server.port()); }
};

TEST_F(ThroughProxy, EachSchemeSpeaksItsOwnProtocolToTheProxy) {
  struct Case {
    std::string scheme;
    std::string api_host;
    std::string protocol;
    std::string target_host;  // as the proxy is asked for it
  };
  const Case cases[] = {
      {"http://", "127.0.0.1", "http-connect", "127.0.0.1"},
      {"", "127.0.0.1", "http-connect", "127.0.0.1"},
      {"socks5://", "localhost", "socks5", "localhost"},  // the proxy resolves the name
      {"socks://", "localhost", "socks5", "localhost"},
      {"socks4a://", "localhost", "socks4a", "localhost"},
      {"socks4://", "127.0.0.1", "socks4", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    testing::FakeTmdbServer fresh;
    fresh.route("/3/search/movie", Reply::json(kSearchOk));
    model::AppConfig config;
    config.tmdb_api_key = kTestApiKey;
    const std::string p = std::to_string(fresh.port());
    config.tmdb_proxy = c.scheme + "127.0.0.1:" + p;
    auto cl = build_tmdb_client_for(
        config, loopback_endpoints("http://" + c.api_host + ":" + p + "/3", fresh.image_base(), waits));
    const auto result = search(*cl);
    ASSERT_TRUE(result.has_value()) << c.scheme << ": " << common::error_to_string(result.error());
    const auto handshakes = fresh.handshakes();
    ASSERT_EQ(handshakes.size(), 1u) << c.scheme;
    EXPECT_EQ(handshakes[0].protocol, c.protocol);
    EXPECT_EQ(handshakes[0].target, c.target_host + ":" + p);
    EXPECT_EQ(fresh.requests().at(0).via, c.protocol);
  }
}

TEST_F(ThroughProxy, CredentialsReachTheProxy) {
  server.route("/3/search/movie", Reply::json(kSearchOk));
  ASSERT_TRUE(search(proxied("http://me:s3cret@127.0.0.1:" + port())).has_value());
  ASSERT_TRUE(search(proxied("socks5://me:s3cret@127.0.0.1:" + port(), "localhost")).has_value());
  const auto handshakes = server.handshakes();
  ASSERT_EQ(handshakes.size(), 2u);
  for (const auto& h : handshakes) {
    EXPECT_EQ(h.user, "me") << h.protocol;
    EXPECT_EQ(h.password, "s3cret") << h.protocol;
  }
}

TEST_F(ThroughProxy, AProxyRefusingTheCredentialsIsNamedSo) {
  server.set_connect_status(407);
  const TmdbClient c = proxied("http://me:wrong@127.0.0.1:" + port());
  ::testing::internal::CaptureStderr();
  const auto result = search(c);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            retry_lines("Provided proxy credentials are incorrect"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), cannot_connect("Provided proxy credentials are incorrect"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ThroughProxy, AProxyDenyingTheTunnelFailsToConnect) {
  server.set_connect_status(403);
  const TmdbClient c = proxied("127.0.0.1:" + port());
  ::testing::internal::CaptureStderr();
  const auto result = search(c);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), cannot_connect("Proxy failed to connect"));
}

TEST_F(ThroughProxy, AnUnusableProxySettingGoesOutDirectly) {
  server.route("/3/search/movie", Reply::json(kSearchOk));
  ::testing::internal::CaptureStderr();
  const TmdbClient c = proxied("https://127.0.0.1:" + port());
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(search(c).has_value());
  EXPECT_TRUE(server.handshakes().empty());
  EXPECT_EQ(server.requests().at(0).via, "");
}

}  // namespace
}  // namespace corvana::scraper
