// The desktop's file manager: showing an item in its folder, and opening a folder.
//
// reveal_in_file_manager first asks the freedesktop file-manager service on the session bus
// (org.freedesktop.FileManager1, ShowItems with the item's file:// URI) to open the item's folder
// with the item selected. When there is no session bus, no such service, or it answers an error,
// the item's parent folder is opened with the desktop's default application for folders instead.
// Neither way ever starts the item itself: a video or a program is only shown, never run.
//
// open_directory opens a folder with the desktop's default application for folders
// ("inode/directory"); it refuses anything that is not a folder, for the same reason.
//
// The session bus is the one DBUS_SESSION_BUS_ADDRESS names at the time of the call (GIO's rules
// when it is unset); each call opens its own connection and closes it again. Both calls block
// until the file manager has answered or been started.
#pragma once

#include <filesystem>

#include "common/error.hpp"

namespace corvana::platform {

// Shows `path` (absolute) selected in its folder. Errors: the relative-path text; when the fallback
// fails too, "打开上级文件夹失败：" and the folder over the reason.
common::Status reveal_in_file_manager(const std::filesystem::path& path);

// Opens the folder `dir` (absolute). Errors: the relative-path text; "不是文件夹：" and the path;
// "没有可打开文件夹的默认程序"; "启动文件管理器失败：" and the application's id over GIO's text.
common::Status open_directory(const std::filesystem::path& dir);

}  // namespace corvana::platform
