// The image scheme: posters and person photos from the data folder, for the page.
//
// The web view asks for "corvana://localhost/posters/123.jpg"; serve_image answers the file
// "posters/123.jpg" of the data folder. Only the folders posters/, stills/ and people/ are served,
// a path holding ".." never is, and the path is taken as it arrives (no percent-decoding), so no
// request can reach another file. Every refusal and failure is the same 404 with an empty body.
// Before set-up has registered the data folder every request is refused. No state, no lock: it runs
// on the main thread as requests arrive.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/data_dir.hpp"

namespace corvana::shell {

struct SchemeResponse {
  int status = 404;                                          // HTTP status
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;                                          // the bytes sent
};

// The answer to a request for `uri`. `paths` is the managed state "paths" once set-up has
// registered it, else nullptr.
SchemeResponse serve_image(const app::AppPaths* paths, std::string_view uri);

}  // namespace corvana::shell
