// What the page may call of the shell's own functions.
//
// The page calls a shell function by a key "plugin:{facility}|{function}", such as
// "plugin:event|listen". A call goes through only when its key is granted and one of the key's
// grants matches the caller: the label of the calling window (a glob pattern, "main") and the
// page's own content as the caller's origin. A call of "plugin:opener|open_url" must also name an
// address that the opener's URL scope allows. Everything else is refused. The table is constant
// data, read from any thread without a lock. Application commands have no entries: they are not
// checked here.
#pragma once

#include <span>
#include <string_view>

namespace corvana::shell {

// Who may call a granted function.
struct PermissionGrant {
  std::string_view window_pattern;  // glob over the calling window's label
  bool own_content_only;            // the caller must be the program's own page
};

struct GrantedFunction {
  std::string_view key;                       // "plugin:{facility}|{function}"
  std::span<const PermissionGrant> grants;    // any one of them lets the call through
};

// Glob patterns over a whole address.
struct UrlScope {
  std::span<const std::string_view> allow;  // the address must match one of these
  std::span<const std::string_view> deny;   // and none of these
};

struct FrontendPermissionTable {
  std::span<const GrantedFunction> granted;  // sorted by key
  UrlScope opener_urls;                      // what "plugin:opener|open_url" may open
};

// The caller of a shell function.
struct PluginCaller {
  std::string_view window_label;  // the label of the window whose page calls
  std::string_view origin;        // scheme://host of the page that calls
};

enum class PluginAccess { Granted, Refused };

inline constexpr std::string_view kOpenUrlKey = "plugin:opener|open_url";

// The program's table.
const FrontendPermissionTable& frontend_permission_table();

// Whether `caller` may call the function `key`. `url` is the address an open_url call names
// (ignored for every other key).
PluginAccess check_plugin_call(const FrontendPermissionTable& table, std::string_view key,
                               const PluginCaller& caller, std::string_view url = {});

// Whether the opener may hand `url` to the desktop's default program.
bool opener_url_allowed(const FrontendPermissionTable& table, std::string_view url);

// Whether `text` matches the glob `pattern` as a whole: "*" stands for any run of characters,
// "?" for one byte, anything else for itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace corvana::shell
