// The data folder: where the catalogue, the settings and the downloaded images live between runs,
// and the managed state that names it.
//
// resolve_data_dir runs once per start, in the shell's set-up, before any command can run; the
// answer goes into AppPaths, which never changes afterwards. The folder is "data" beside the
// executable when that place can be made and written (a portable copy keeps its data with it),
// except under the folders of a system install (/usr, /bin, /sbin, /lib*, /opt, /snap), which a
// program never writes beside itself. Otherwise it is Corvana/data in $XDG_DATA_HOME
// ($HOME/.local/share when that is unset; $HOME from the password database when that is unset).
// Folders made here are private to the user (mode 0700): the settings hold a credential.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace corvana::app {

// Managed state "paths".
struct AppPaths {
  std::filesystem::path data_dir;  // library.db, config.json, posters/ and people/ are joined onto it
};

// What resolve_data_dir looks at; tests give other answers.
struct DataDirInputs {
  common::Result<std::filesystem::path> exe_folder;  // platform::exe_dir()
  std::optional<std::string> xdg_data_home;          // $XDG_DATA_HOME, when set
  std::optional<std::string> home;                   // $HOME, when set
  std::function<std::optional<std::string>()> account_home;  // the password database's home folder
};

// The inputs of the running process.
DataDirInputs process_data_dir_inputs();

// The data folder, created when missing.
// Errors: exe_dir()'s own; "便携目录不可写，且无法读取 $XDG_DATA_HOME 或 $HOME 以确定 fallback 位置";
// "创建 fallback 数据目录失败：" and the folder, over the system's text.
common::Result<std::filesystem::path> resolve_data_dir();
common::Result<std::filesystem::path> resolve_data_dir_from(const DataDirInputs& inputs);

// True when `exe_folder` lies where a system install puts programs.
bool is_system_install(const std::filesystem::path& exe_folder);

// Creates `dir` and its missing parents with mode 0700; an existing folder is left as it is.
// The error's innermost message is the system's text.
common::Status create_private_dirs(const std::filesystem::path& dir);

}  // namespace corvana::app
