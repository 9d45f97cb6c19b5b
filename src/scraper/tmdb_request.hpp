// Every request to the metadata service's API: tmdb_get_json.
//
// One call is a GET of "{api base}{path}" with the query pairs "language", then "api_key" (when
// the credential is an API key), then the caller's pairs, form-encoded in that order; a bearer
// token goes in the "Authorization" header instead. Up to three attempts:
//   - an answer below 400: its body is decoded into the caller's record as it arrives (a body
//     that does not decode, or stalls, fails at once and is not tried again);
//   - 404: nothing, which the caller reads as "no such thing", not as an error;
//   - 401: the credential message at once;
//   - 429: a wait of Retry-After seconds (1 when absent or unreadable, at most 10), then the next
//     attempt; the third 429 is an error;
//   - any other status of 400 or above: an error at once;
//   - no answer: a diagnostic line, a wait of attempt × 700 ms, then the next attempt; the third
//     is the "cannot connect" error.
// Waits go through the client's sleep. Errors are single messages, except the decoding error,
// which is "解析 TMDB 响应 JSON 失败（结构变更？）" over the reader's text. No URL, query or header
// ever appears in a message or a diagnostic line.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/strict_decoder.hpp"
#include "scraper/tmdb_client.hpp"
#include "scraper/tmdb_schemas.hpp"

namespace corvana::scraper {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The answer of HTTP 401.
extern const std::string_view kTmdbAuthFailedMessage;

// `pairs` as an HTML form query: "k=v&k=v", space as "+", bytes other than ASCII letters, digits
// and "*-._" as "%XX".
std::string form_encode(const QueryPairs& pairs);

// The wait after a 429 with this Retry-After value.
std::chrono::milliseconds retry_after_wait(const std::optional<std::string>& value);

// The request, decoding into `target` (a record of `schema`); false when the service answered 404.
common::Result<bool> tmdb_get_json_into(const TmdbClient& client, std::string_view path,
                                        const QueryPairs& extra, std::string_view language,
                                        const common::RecordSchema& schema, void* target);

// The request decoded as R; nothing when the service answered 404.
template <class R>
common::Result<std::optional<R>> tmdb_get_json(const TmdbClient& client, std::string_view path,
                                               const QueryPairs& extra, std::string_view language) {
  R record;
  auto found = tmdb_get_json_into(client, path, extra, language, common::schema_of<R>(), &record);
  if (!found) return std::unexpected(std::move(found).error());
  if (!*found) return std::optional<R>();
  return std::optional<R>(std::move(record));
}

}  // namespace corvana::scraper
