// The preparatory steps that several long commands share: the settings and the metadata client.
//
// Every long command but merge_media_into and sync_website reads config.json when it is called;
// one that needs the metadata client answers "未配置 TMDB API Key，请先在设置中填写" at once when no
// credential is set, before it touches the catalogue or the network, and one that only uses a
// client when there is one (the scans) goes on without.
#pragma once

#include <expected>
#include <optional>

#include "app/command_result.hpp"
#include "app/command_table.hpp"
#include "model/app_config.hpp"
#include "scraper/tmdb_client.hpp"

namespace corvana::app {

// The settings, or the answer of a file that cannot be read.
std::expected<model::AppConfig, CommandResult> settings_step(const CommandInput& in);

// The settings' client, or the answer: the settings' error or the no-credential message.
std::expected<scraper::TmdbClient, CommandResult> required_client_step(const CommandInput& in);

// The settings' client or none, or the settings' error.
std::expected<std::optional<scraper::TmdbClient>, CommandResult> optional_client_step(
    const CommandInput& in);

}  // namespace corvana::app
