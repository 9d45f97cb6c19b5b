/*
 * Holds the fixed list of plugin functions the page may call and decides each call against it. The
 * granted functions share one grant, plus an allow list of URL patterns for the opener.
 * check_plugin_call finds the key by binary search and requires one of its grants to match the
 * caller's window label and origin. For the open-url key, the URL must also pass the opener's
 * allow and deny patterns. glob_match does the "*" and "?" matching for both window patterns and
 * URLs.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

#include "shell/app_context.hpp"

namespace corvana::shell {

namespace {

// The one grant every entry shares. grant_matches tests its window pattern against the caller's
// label and, when own_content_only is set, the caller's origin against kPageOrigin.
constexpr PermissionGrant kMainWindowGrant[] = {{"main", true}};

// Keeps each table row down to its key, all pointing at the same grant array.
#define CORVANA_GRANT(key) GrantedFunction{key, kMainWindowGrant}

// Sorted by key; the facility's query of the shell's own version is "shell_version".
constexpr std::array kGranted = {
    CORVANA_GRANT("plugin:app|bundle_type"),
    CORVANA_GRANT("plugin:app|identifier"),
    CORVANA_GRANT("plugin:app|name"),
    CORVANA_GRANT("plugin:app|register_listener"),
    CORVANA_GRANT("plugin:app|remove_listener"),
    CORVANA_GRANT("plugin:app|shell_version"),
    CORVANA_GRANT("plugin:app|supports_multiple_windows"),
    CORVANA_GRANT("plugin:app|version"),
    CORVANA_GRANT("plugin:dialog|message"),
    CORVANA_GRANT("plugin:dialog|open"),
    CORVANA_GRANT("plugin:dialog|save"),
    CORVANA_GRANT("plugin:event|emit"),
    CORVANA_GRANT("plugin:event|emit_to"),
    CORVANA_GRANT("plugin:event|listen"),
    CORVANA_GRANT("plugin:event|unlisten"),
    CORVANA_GRANT("plugin:image|from_bytes"),
    CORVANA_GRANT("plugin:image|from_path"),
    CORVANA_GRANT("plugin:image|new"),
    CORVANA_GRANT("plugin:image|rgba"),
    CORVANA_GRANT("plugin:image|size"),
    CORVANA_GRANT("plugin:menu|append"),
    CORVANA_GRANT("plugin:menu|create_default"),
    CORVANA_GRANT("plugin:menu|get"),
    CORVANA_GRANT("plugin:menu|insert"),
    CORVANA_GRANT("plugin:menu|is_checked"),
    CORVANA_GRANT("plugin:menu|is_enabled"),
    CORVANA_GRANT("plugin:menu|items"),
    CORVANA_GRANT("plugin:menu|new"),
    CORVANA_GRANT("plugin:menu|popup"),
    CORVANA_GRANT("plugin:menu|prepend"),
    CORVANA_GRANT("plugin:menu|remove"),
    CORVANA_GRANT("plugin:menu|remove_at"),
    CORVANA_GRANT("plugin:menu|set_accelerator"),
    CORVANA_GRANT("plugin:menu|set_as_app_menu"),
    CORVANA_GRANT("plugin:menu|set_as_help_menu_for_nsapp"),
    CORVANA_GRANT("plugin:menu|set_as_window_menu"),
    CORVANA_GRANT("plugin:menu|set_as_windows_menu_for_nsapp"),
    CORVANA_GRANT("plugin:menu|set_checked"),
    CORVANA_GRANT("plugin:menu|set_enabled"),
    CORVANA_GRANT("plugin:menu|set_icon"),
    CORVANA_GRANT("plugin:menu|set_text"),
    CORVANA_GRANT("plugin:menu|text"),
    CORVANA_GRANT("plugin:opener|open_url"),
    CORVANA_GRANT("plugin:opener|reveal_item_in_dir"),
    CORVANA_GRANT("plugin:path|basename"),
    CORVANA_GRANT("plugin:path|dirname"),
    CORVANA_GRANT("plugin:path|extname"),
    CORVANA_GRANT("plugin:path|is_absolute"),
    CORVANA_GRANT("plugin:path|join"),
    CORVANA_GRANT("plugin:path|normalize"),
    CORVANA_GRANT("plugin:path|resolve"),
    CORVANA_GRANT("plugin:path|resolve_directory"),
    CORVANA_GRANT("plugin:resources|close"),
    CORVANA_GRANT("plugin:tray|get_by_id"),
    CORVANA_GRANT("plugin:tray|new"),
    CORVANA_GRANT("plugin:tray|remove_by_id"),
    CORVANA_GRANT("plugin:tray|set_icon"),
    CORVANA_GRANT("plugin:tray|set_icon_as_template"),
    CORVANA_GRANT("plugin:tray|set_icon_with_as_template"),
    CORVANA_GRANT("plugin:tray|set_menu"),
    CORVANA_GRANT("plugin:tray|set_show_menu_on_left_click"),
    CORVANA_GRANT("plugin:tray|set_temp_dir_path"),
    CORVANA_GRANT("plugin:tray|set_title"),
    CORVANA_GRANT("plugin:tray|set_tooltip"),
    CORVANA_GRANT("plugin:tray|set_visible"),
    CORVANA_GRANT("plugin:webview|get_all_webviews"),
    CORVANA_GRANT("plugin:webview|internal_toggle_devtools"),
    CORVANA_GRANT("plugin:webview|webview_position"),
    CORVANA_GRANT("plugin:webview|webview_size"),
    CORVANA_GRANT("plugin:window|activity_name"),
    CORVANA_GRANT("plugin:window|available_monitors"),
    CORVANA_GRANT("plugin:window|current_monitor"),
    CORVANA_GRANT("plugin:window|cursor_position"),
    CORVANA_GRANT("plugin:window|get_all_windows"),
    CORVANA_GRANT("plugin:window|inner_position"),
    CORVANA_GRANT("plugin:window|inner_size"),
    CORVANA_GRANT("plugin:window|internal_toggle_maximize"),
    CORVANA_GRANT("plugin:window|is_always_on_top"),
    CORVANA_GRANT("plugin:window|is_closable"),
    CORVANA_GRANT("plugin:window|is_decorated"),
    CORVANA_GRANT("plugin:window|is_enabled"),
    CORVANA_GRANT("plugin:window|is_focused"),
    CORVANA_GRANT("plugin:window|is_fullscreen"),
    CORVANA_GRANT("plugin:window|is_maximizable"),
    CORVANA_GRANT("plugin:window|is_maximized"),
    CORVANA_GRANT("plugin:window|is_minimizable"),
    CORVANA_GRANT("plugin:window|is_minimized"),
    CORVANA_GRANT("plugin:window|is_resizable"),
    CORVANA_GRANT("plugin:window|is_visible"),
    CORVANA_GRANT("plugin:window|monitor_from_point"),
    CORVANA_GRANT("plugin:window|outer_position"),
    CORVANA_GRANT("plugin:window|outer_size"),
    CORVANA_GRANT("plugin:window|primary_monitor"),
    CORVANA_GRANT("plugin:window|scale_factor"),
    CORVANA_GRANT("plugin:window|scene_identifier"),
    CORVANA_GRANT("plugin:window|theme"),
    CORVANA_GRANT("plugin:window|title"),
};

#undef CORVANA_GRANT

// Adding or removing a function means updating this count. The sortedness check matters because
// lookup uses lower_bound: an entry out of order would fail the build rather than go silently
// unfound.
static_assert(kGranted.size() == 97);
static_assert(std::ranges::is_sorted(kGranted, {}, &GrantedFunction::key));

constexpr std::string_view kOpenerAllow[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// The opener's deny list is empty, so the allow list alone decides.
constexpr FrontendPermissionTable kTable{kGranted, {kOpenerAllow, {}}};

bool grant_matches(const PermissionGrant& grant, const PluginCaller& caller) {
  // With no wildcard in "main", only the label "main" itself matches.
  if (!glob_match(grant.window_pattern, caller.window_label)) return false;
  // A grant without own_content_only accepts any origin.
  return !grant.own_content_only || caller.origin == kPageOrigin;
}

}  // namespace

const FrontendPermissionTable& frontend_permission_table() { return kTable; }

PluginAccess check_plugin_call(const FrontendPermissionTable& table, std::string_view key,
                               const PluginCaller& caller, std::string_view url) {
  // Same search-then-compare as the asset table: the iterator may stop on a neighbouring key, so
  // the exact comparison follows.
  const auto it = std::ranges::lower_bound(table.granted, key, {}, &GrantedFunction::key);
  if (it == table.granted.end() || it->key != key) return PluginAccess::Refused;
  // One matching grant is enough.
  if (!std::ranges::any_of(it->grants, [&](const auto& g) { return grant_matches(g, caller); })) {
    return PluginAccess::Refused;
  }
  // The URL is consulted only for the open-url key; for every other key it is ignored.
  if (key == kOpenUrlKey && !opener_url_allowed(table, url)) return PluginAccess::Refused;
  return PluginAccess::Granted;
}

bool opener_url_allowed(const FrontendPermissionTable& table, std::string_view url) {
  const auto matches = [&](std::string_view pattern) { return glob_match(pattern, url); };
  // An empty allow list refuses every URL, since any_of over nothing is false.
  return std::ranges::any_of(table.opener_urls.allow, matches) &&
         std::ranges::none_of(table.opener_urls.deny, matches);
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point: the last "*" seen and where it resumed.
  std::size_t p = 0, t = 0;
  // npos means no "*" seen yet, so a mismatch cannot backtrack.
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // "?" takes exactly one byte, so a multi-byte UTF-8 character needs several.
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first tries to match nothing; resume records where the text stood.
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // On mismatch, the last star absorbs one more byte and matching restarts after it. For "a*c"
      // against "abc": "*" first matches nothing, 'c' fails against 'b', the star takes 'b', then
      // 'c' matches and the result is true.
      p = star + 1;
      t = ++resume;
    } else {
      // A mismatch with no earlier star to widen ends the match.
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace corvana::shell
