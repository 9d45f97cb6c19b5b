// The page's built files, carried inside the program.
//
// The build runs the page's own build and then embed/embed_page_files, which brotli-compresses
// every file of its output into a generated source that defines embedded_frontend_assets(): one
// entry per file, keyed by its URL path ("/index.html", "/assets/index-….js"), sorted by key. The
// shell looks a request up by its exact key (find), decodes it when it serves it (decode) and
// sends it with the content type of its extension (content_type_for). The table is constant data;
// it is read from any thread without a lock.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace corvana::shell {

// One page file.
struct FrontendAsset {
  std::string_view key;         // the URL path, beginning with "/"
  std::string_view compressed;  // the file's bytes as one brotli stream
};

class FrontendAssetTable {
 public:
  FrontendAssetTable() = default;
  // `sorted` must be ordered by key, without duplicates, and outlive the table.
  explicit FrontendAssetTable(std::span<const FrontendAsset> sorted) : assets_(sorted) {}

  // The entry whose key is exactly `key`, or nullptr.
  const FrontendAsset* find(std::string_view key) const;
  std::span<const FrontendAsset> entries() const { return assets_; }

 private:
  std::span<const FrontendAsset> assets_;  // sorted by key
};

// The page files of the running program (the generated source).
FrontendAssetTable embedded_frontend_assets();

// The decoded bytes of `asset`. Error: "解码页面文件失败：{key}".
common::Result<std::string> decode(const FrontendAsset& asset);

// The Content-Type the shell sends with the page file `key`, chosen by its extension;
// "application/octet-stream" for an extension it does not know.
std::string_view content_type_for(std::string_view key);

}  // namespace corvana::shell
