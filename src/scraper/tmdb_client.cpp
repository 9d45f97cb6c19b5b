/*
 * Turns the application settings into a TmdbClient. production_endpoints fixes the hosts, trust
 * store, timeouts and sleep, and build_tmdb_client_for adds the credential, language and adult
 * flag. It also builds an HTTP agent that carries the timeouts, the roots and the proxy when the
 * proxy setting parses.
 */
#include "scraper/tmdb_client.hpp"

#include <thread>

#include "common/error.hpp"
#include "common/unicode.hpp"
#include "scraper/ca_bundle.hpp"
#include "common/diagnostics.hpp"
#include "scraper/proxy_setting.hpp"

namespace corvana::scraper {

TmdbEndpoints production_endpoints() {
  TmdbEndpoints e;
  e.api_base = "https://api.themoviedb.org/3";
  e.image_base = "https://image.tmdb.org/t/p";
  e.api_host = "api.themoviedb.org";
  e.ca_bundle = builtin_ca_bundle();
  e.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return e;
}

std::optional<TmdbClient> build_tmdb_client(const model::AppConfig& config) {
  return build_tmdb_client_for(config, production_endpoints());
}

std::optional<TmdbClient> build_tmdb_client_for(const model::AppConfig& config,
                                                TmdbEndpoints endpoints) {
  const std::string credential(common::trim(config.tmdb_api_key.value_or("")));
  if (credential.empty()) return std::nullopt;

  AgentOptions options;
  options.connect_timeout = endpoints.connect_timeout;
  options.read_timeout = endpoints.read_timeout;
  options.ca_bundle = endpoints.ca_bundle;
  if (config.tmdb_proxy) {
    const std::string_view proxy = common::trim(*config.tmdb_proxy);
    if (!proxy.empty()) {
      auto parsed = parse_proxy_setting(proxy);
      if (parsed) {
        options.proxy = std::move(*parsed);
      } else {
        common::write_diagnostic("TMDB 代理配置无效，将直连：" + redact_proxy_setting(proxy) + "（" +
                         common::error_to_string(parsed.error()) + "）");
      }
    }
  }

  TmdbClient client;
  // A credential with a dot, such as a token in dot-separated parts, is sent as a Bearer header;
  // one without a dot, such as a hex key, is sent as the api_key pair.
  client.auth = credential.find('.') != std::string::npos ? TmdbAuth::BearerToken : TmdbAuth::ApiKey;
  client.credential = credential;
  const std::string_view language = common::trim(config.tmdb_language);
  client.language = language.empty() ? std::string("zh-CN") : std::string(language);
  client.agent = make_http_agent(std::move(options));
  client.include_adult = config.tmdb_include_adult;
  // Moved only after the agent options have copied its timeouts and CA bundle.
  client.endpoints = std::move(endpoints);
  return client;
}

}  // namespace corvana::scraper
