/*
 * Fetches one answer of the metadata service and decodes it into a caller's record.
 * tmdb_get_json_into builds the URL with form_encode (language first, then api_key when used, then
 * the caller's pairs). It makes up to kAttempts GETs through the client's agent and streams a
 * successful body through BodyStreambuf into decode_strict. It returns false for 404, true once
 * the record is filled, and an error otherwise; transport failures and HTTP 429 are retried with
 * waits through endpoints.sleep.
 */
#include "scraper/tmdb_request.hpp"

#include <algorithm>
#include <istream>
#include <streambuf>

#include "common/ascii.hpp"
#include "common/diagnostics.hpp"

namespace corvana::scraper {

const std::string_view kTmdbAuthFailedMessage =
    "TMDB 鉴权失败（HTTP 401）：凭据无效。注意 v3 API Key（纯十六进制）与 v4 读取令牌（eyJ… 开头）"
    "是不同字段，请在 TMDB「API 设置」核对后填入";

namespace {

constexpr int kAttempts = 3;
// Transport retries wait 700 ms after the first failure and 1400 ms after the second.
constexpr auto kTransportWaitStep = std::chrono::milliseconds(700);
constexpr std::uint64_t kMaxRetryAfterSeconds = 10;

// The body of a response as a stream, so the decoder pulls it while it arrives.
class BodyStreambuf : public std::streambuf {
 public:
  explicit BodyStreambuf(HttpResponse& response) : response_(response) {}

  // The read error that ended the body early, if any.
  const std::optional<BodyReadError>& error() const { return error_; }

 protected:
  // Each refill reads up to 16 KiB. A read error is kept and reported as end of stream, so the
  // decoder sees a short body and the caller checks error() afterwards.
  int_type underflow() override {
    if (error_) return traits_type::eof();
    auto n = response_.read(buffer_, sizeof buffer_);
    if (!n) {
      error_ = std::move(n.error());
      return traits_type::eof();
    }
    if (*n == 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + *n);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  HttpResponse& response_;
  std::optional<BodyReadError> error_;
  char buffer_[16 * 1024];
};

bool has_control_character(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

}  // namespace

std::string form_encode(const QueryPairs& pairs) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const auto encode = [&out](std::string_view s) {
    for (char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      // Letters, digits and *-._ pass unchanged; a space becomes '+', and every other byte becomes
      // %XX in upper-case hex, so the UTF-8 text "a b&é" gives "a+b%26%C3%A9".
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
          c == '-' || c == '.' || c == '_') {
        out.push_back(ch);
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      }
    }
  };
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out.push_back('&');
    encode(pairs[i].first);
    out.push_back('=');
    encode(pairs[i].second);
  }
  return out;
}

std::chrono::milliseconds retry_after_wait(const std::optional<std::string>& value) {
  constexpr auto kDefault = std::chrono::seconds(1);
  // A missing or empty value gives 1 s. "+5" gives 5 s, "30" is capped to 10 s, "0" gives no wait,
  // and text that parse_ascii_digits rejects falls back to 1 s.
  if (!value || value->empty()) return kDefault;
  std::string_view digits(*value);
  if (digits.front() == '+') digits.remove_prefix(1);
  const auto seconds = common::parse_ascii_digits(digits);
  if (!seconds) return kDefault;
  return std::chrono::seconds(std::min(*seconds, kMaxRetryAfterSeconds));
}

common::Result<bool> tmdb_get_json_into(const TmdbClient& client, std::string_view path,
                                        const QueryPairs& extra, std::string_view language,
                                        const common::RecordSchema& schema, void* target) {
  const TmdbEndpoints& endpoints = client.endpoints;
  const std::string path_text(path);

  QueryPairs query;
  query.emplace_back("language", std::string(language));
  std::vector<std::string> header_lines;
  if (client.auth == TmdbAuth::ApiKey) {
    query.emplace_back("api_key", client.credential);
  } else {
    // A header cannot carry a line break; such a token would change the request itself.
    if (has_control_character(client.credential)) {
      return common::fail("TMDB 凭据含有控制字符，无法作为请求头发送");
    }
    header_lines.push_back("Authorization: Bearer " + client.credential);
  }
  query.insert(query.end(), extra.begin(), extra.end());
  const std::string url = endpoints.api_base + path_text + "?" + form_encode(query);

  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto response = client.agent->get(url, header_lines);
    if (!response) {
      // A connection failure is retried after a diagnostic line; the third failure ends the call
      // with an error naming api_host.
      const std::string& kind = response.error().kind;
      if (attempt < kAttempts) {
        common::write_diagnostic("TMDB 连接失败（" + kind + "），重试 " + std::to_string(attempt) + "/3：" +
                         path_text);
        endpoints.sleep(kTransportWaitStep * attempt);
        continue;
      }
      return common::fail("TMDB 无法连接（" + kind + "）：" + path_text +
                          "。可能是网络不通或被拦截——中国大陆访问 " + endpoints.api_host +
                          " 通常需要代理");
    }

    const long status = response->status();
    // 404 is not an error: the caller learns the work is absent, and the target is left untouched.
    if (status == 404) return false;
    if (status == 401) return common::fail(std::string(kTmdbAuthFailedMessage));
    // 429 is retried on the first two attempts after the Retry-After wait; a third 429 falls
    // through to the HTTP error below.
    if (status == 429 && attempt < kAttempts) {
      const auto wait = retry_after_wait(response->header("Retry-After"));
      response = std::unexpected(TransportFailure{});  // drop the answer before waiting
      if (wait.count() > 0) endpoints.sleep(wait);
      continue;
    }
    if (status >= 400) {
      return common::fail("TMDB 请求返回 HTTP " + std::to_string(status) + "：" + path_text);
    }

    BodyStreambuf body(*response);
    std::istream in(&body);
    const auto fault = common::decode_strict(in, schema, target);
    // The read error is checked before the decoder's fault because a cut-off body also makes the
    // JSON fail. The read error is then the cause reported, with its text left bare when it timed
    // out.
    if (const auto& read_error = body.error()) {
      common::Error inner(read_error->timed_out ? read_error->text
                                                : "Failed to read JSON: " + read_error->text);
      return common::fail("解析 TMDB 响应 JSON 失败（结构变更？）", std::move(inner));
    }
    if (fault) {
      return common::fail("解析 TMDB 响应 JSON 失败（结构变更？）",
                          common::Error("Failed to read JSON: " + *fault));
    }
    return true;
  }
  return common::fail("TMDB 请求返回 HTTP 429：" + path_text);  // not reached: the loop answers
}

}  // namespace corvana::scraper
