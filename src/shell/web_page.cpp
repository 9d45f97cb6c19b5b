// The web context, the two schemes, the page's view and the rule that pins it to the page.
//
// The page files are served as "corvana-app://localhost/…" and the images as
// "corvana://localhost/…"; both schemes are secure and CORS-enabled, so the page's module script
// and its images load as from one secure site. Website data (the page's local storage) lives in
// the data folder, so it survives a restart. The view shows only the program's own page, loaded
// by the shell or reloaded by the user, in its main frame: any other navigation (a frame, another
// site, a dropped file) is refused, and a link to a web page, an e-mail address or a telephone
// number that the user follows goes to the desktop's default program when the opener's scope
// allows it.
#include <libsoup/soup.h>

#include <string>

#include "shell/frontend_assets.hpp"
#include "shell/image_scheme.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_state.hpp"
#include "shell/uri.hpp"

namespace corvana::shell {

namespace {

void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
  const auto size = static_cast<gint64>(body.size());
  auto* bytes_holder = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(bytes_holder->data(), bytes_holder->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             bytes_holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  if (!content_type.empty()) {
    // The MIME type alone; a charset travels in the header.
    const auto mime = content_type.substr(0, content_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  }
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  const std::string_view key = uri_path(webkit_uri_scheme_request_get_uri(request));
  const FrontendAsset* asset = shell.context.assets.find(key);
  auto decoded = asset ? decode(*asset) : common::Result<std::string>();
  if (!asset || !decoded) {
    finish(request, 404, {}, {}, {});
    return;
  }
  const auto type = content_type_for(key);
  finish(request, 200, type, {{"Content-Type", std::string(type)}}, std::move(*decoded));
}

void image_scheme_handler(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  const auto* paths = shell.served_paths ? &*shell.served_paths : nullptr;
  auto response = serve_image(paths, webkit_uri_scheme_request_get_uri(request));
  const std::string type = response.status == 200 ? "image/jpeg" : "";
  finish(request, response.status, type, response.headers, std::move(response.body));
}

// Hands `uri` to the desktop's default program when the opener's scope allows it.
void open_externally(ShellState& shell, const char* uri) {
  if (!opener_url_allowed(*shell.context.permissions, uri)) return;
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(shell.window, uri, GDK_CURRENT_TIME, &error)) g_clear_error(&error);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
  auto& shell = *static_cast<ShellState*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The page loads once, when the shell asks, and again only when the user reloads it. Any other
  // navigation to a page file would be a frame inside the page (WebKit tells them apart from the
  // main frame by nothing else), and the page has no frames.
  const bool own_load = shell.page_load_pending ||
                        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_app_page(uri) && own_load) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  const bool followed_link =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (uri && followed_link && webkit_navigation_action_is_user_gesture(action)) {
    open_externally(shell, uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& shell = *static_cast<ShellState*>(data);
  shell.page_load_pending = false;
  // A new document has no listeners yet; events for the old one are dropped.
  shell.events.forget_listeners();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(shell.context.identity.product_name).c_str());
  const auto& version = shell.context.identity.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                      static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver works on the one page view there is; it never gets a view of its own.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<ShellState*>(d)->view;
                   }),
                   data);
}

}  // namespace

WebKitWebContext* create_web_context(ShellState& shell) {
  const auto web_data = shell.data_dir / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", (web_data / "cache").c_str(),
      nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve_page_file,
                                         &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kImageScheme).c_str(),
                                         image_scheme_handler, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto scheme : {kPageScheme, kImageScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }

  if (shell.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

WebKitWebView* create_page_view(ShellState& shell) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_page_bridge(shell, content);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                          //
                                            "web-context", shell.web_context,              //
                                            "user-content-manager", content,               //
                                            "is-controlled-by-automation", shell.automation,
                                            nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  return view;
}

void load_page(ShellState& shell) {
  const std::string uri = std::string(kPageOrigin) + std::string(shell.context.main_window.url);
  shell.page_load_pending = true;
  webkit_web_view_load_uri(shell.view, uri.c_str());
}

}  // namespace corvana::shell
