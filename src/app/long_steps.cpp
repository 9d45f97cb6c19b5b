/*
 * Layers the shared preparation: settings_step loads the configuration, optional_client_step
 * builds a client from it, and required_client_step turns an absent client into the no-credential
 * answer. Each step passes an earlier step's error answer through unchanged.
 */
#include "app/long_steps.hpp"

#include "app/commands.hpp"
#include "app/config_file.hpp"

namespace corvana::app {

std::expected<model::AppConfig, CommandResult> settings_step(const CommandInput& in) {
  auto config = load_config(in.data_dir());
  if (!config) return std::unexpected(answer_error(config.error()));
  return std::move(*config);
}

std::expected<std::optional<scraper::TmdbClient>, CommandResult> optional_client_step(
    const CommandInput& in) {
  auto config = settings_step(in);
  if (!config) return std::unexpected(std::move(config).error());
  return in.build_client()(*config);
}

std::expected<scraper::TmdbClient, CommandResult> required_client_step(const CommandInput& in) {
  auto client = optional_client_step(in);
  if (!client) return std::unexpected(std::move(client).error());
  if (!*client) return std::unexpected(answer_error(std::string(kNoCredentialMessage)));
  return std::move(**client);
}

}  // namespace corvana::app
