// The settings file config.json in the data folder: read at every use, saved whole.
//
// Nothing keeps the settings in memory: every command that needs a setting calls load_config,
// so a saved change takes effect at the next use. load_config answers the defaults while the file
// does not exist and never writes anything. save_config writes the pretty layout
// (model::app_config_file_text) to config.json.tmp, flushes it to disk, renames it over
// config.json and flushes the folder, so a load running at the same time reads either the old or
// the new settings, never half of them. Both files are private to the user (mode 0600): they hold
// the metadata credential. Saves come only from the command thread; there is no lock.
#pragma once

#include <filesystem>

#include "common/error.hpp"
#include "model/app_config.hpp"

namespace corvana::app {

// config.json in `data_dir`.
std::filesystem::path config_path(const std::filesystem::path& data_dir);

// The settings, or the defaults when the file's metadata cannot be read.
// Errors: "读取配置文件失败：{path}" over the system's text (also for text that is not UTF-8);
// "解析配置文件失败（JSON 格式损坏？）：{path}" over the reader's text, which names line and column.
common::Result<model::AppConfig> load_config(const std::filesystem::path& data_dir);

// Replaces config.json with `config`.
// Errors: "创建数据目录失败：{dir}", "写入临时配置文件失败：{tmp}", "替换配置文件失败：{path}", each over
// the system's text. A failed save leaves config.json as it was.
common::Status save_config(const std::filesystem::path& data_dir, const model::AppConfig& config);

}  // namespace corvana::app
