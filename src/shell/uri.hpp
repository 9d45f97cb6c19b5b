// The few pieces of an address the shell reads: its path and its origin.
//
// Addresses come from the web view already parsed and normalised ("scheme://host/path?query"), so
// these only split them; nothing is decoded.
#pragma once

#include <string_view>

namespace corvana::shell {

// What follows the host up to any "?" or "#"; "/" when that is empty.
std::string_view uri_path(std::string_view uri);

// "scheme://host[:port]" of `uri`; empty when it has no "://".
std::string_view uri_origin(std::string_view uri);

// Whether `uri` is one of the program's own page files, the only document the view may show.
bool is_app_page(std::string_view uri);

}  // namespace corvana::shell
