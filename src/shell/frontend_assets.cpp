/*
 * Looks up the page's embedded files, decompresses them and names their content type. find does a
 * binary search over a table that must already be sorted by key. decode inflates one asset's
 * brotli stream into a string. content_type_for picks a type from the extension after the last dot
 * of the key's final segment.
 */
#include "shell/frontend_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace corvana::shell {

const FrontendAsset* FrontendAssetTable::find(std::string_view key) const {
  // lower_bound only works because assets_ is sorted by key; it lands on the first entry whose key
  // is not less than `key`.
  const auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                                   [](const FrontendAsset& a, std::string_view k) { return a.key < k; });
  // Landing is not finding: for "/a.js" between "/a.css" and "/b.js", the iterator stops at
  // "/b.js", the keys differ, and the answer is nullptr.
  if (it == assets_.end() || it->key != key) return nullptr;
  return &*it;
}

common::Result<std::string> decode(const FrontendAsset& asset) {
  auto failed = [&] { return common::fail("解码页面文件失败：" + std::string(asset.key)); };
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return failed();
  std::string out;
  auto* next_in = reinterpret_cast<const std::uint8_t*>(asset.compressed.data());
  std::size_t avail_in = asset.compressed.size();
  // Starting at NEEDS_MORE_OUTPUT makes the loop run at least once. Each pass fills up to 64 KiB
  // of chunk and appends only the written part, chunk.size() - avail_out. The loop ends on
  // SUCCESS, ERROR or NEEDS_MORE_INPUT; the last means the stream was cut short, since all input
  // was supplied at once.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
  }
  // The decoder is released before the result is checked, so no path after a successful create
  // leaks it.
  BrotliDecoderDestroyInstance(state);
  // A stream that ends early, or bytes left after its end, mean the table is damaged.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return failed();
  return out;
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
  };
  // The dot counts only if it comes after the last slash: "/v1.2/app" has its dot inside a folder
  // name, so it gets "application/octet-stream".
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    // The extension keeps its dot and is compared exactly and case-sensitively. "/logo.PNG" and
    // "/a.tar.gz" (extension ".gz") both fall through to octet-stream.
    const auto ext = key.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace corvana::shell
