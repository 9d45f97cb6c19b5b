// The configured client of the metadata service, built afresh from the settings for each command
// and each scan, and dropped with it.
//
// build_tmdb_client() reads the credential, language, proxy and adult-titles settings; without a
// credential there is no client (callers then refuse to look anything up, and a scan runs
// offline). The hosts, trust store, timeouts and the sleep between attempts come from
// TmdbEndpoints: the production values always, except where a test builds a client on purpose
// with build_tmdb_client_for() to talk to its loopback server. No setting or environment variable
// reaches the endpoints.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/app_config.hpp"
#include "scraper/http_agent.hpp"

namespace corvana::scraper {

// How the credential travels.
enum class TmdbAuth {
  ApiKey,       // as the query pair "api_key"; a credential without "."
  BearerToken,  // as the header "Authorization: Bearer …"; a credential holding "."
};

// Where and how the client talks; fixed in production.
struct TmdbEndpoints {
  std::string api_base;                            // "https://" + API host + "/3"
  std::string image_base;                          // "https://" + image host + "/t/p"
  std::string api_host;                            // named in the "cannot connect" message
  std::string_view ca_bundle;                      // PEM roots trusted for TLS
  std::chrono::milliseconds connect_timeout{12'000};  // to open a connection
  std::chrono::milliseconds read_timeout{12'000};     // longest silence once connected
  std::function<void(std::chrono::milliseconds)> sleep;  // the waits between attempts
};

// The production endpoints: the service's HTTPS hosts, the built-in roots, 12-second timeouts and
// real sleeps of the calling thread.
TmdbEndpoints production_endpoints();

struct TmdbClient {
  TmdbAuth auth = TmdbAuth::ApiKey;  // how the credential travels
  std::string credential;            // the trimmed tmdbApiKey, never empty
  std::string language;              // the trimmed tmdbLanguage, "zh-CN" when blank
  std::unique_ptr<HttpAgent> agent;  // connect and read timeouts, the proxy when usable
  bool include_adult = false;        // tmdbIncludeAdult, for the automatic search
  TmdbEndpoints endpoints;           // hosts and waits of this client
};

// The client for `config`, or nothing when the trimmed tmdbApiKey is empty. Never fails: an
// unusable tmdbProxy writes one diagnostic line and the client goes out directly.
std::optional<TmdbClient> build_tmdb_client(const model::AppConfig& config);

// The same with the given endpoints (tests point it at a loopback server).
std::optional<TmdbClient> build_tmdb_client_for(const model::AppConfig& config,
                                                TmdbEndpoints endpoints);

}  // namespace corvana::scraper
