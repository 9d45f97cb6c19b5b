// Posters and person photos fetched once from the service's image server into the data folder.
//
// download_tmdb_image() answers the image's path relative to the data folder ("posters/603.jpg",
// always with "/"). An image file already there is reused without a request. Otherwise one GET
// without credential or query reads the body (at most 16 MiB, never empty) into memory, writes it
// to a temporary file of its own beside the target (N.<unique>.part) and renames it into place, so
// two downloads of one image at once never publish a half-written file. Any failure removes the
// temporary file, writes one diagnostic line and answers nothing; the next caller tries again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/tmdb.hpp"
#include "scraper/http_agent.hpp"
#include "scraper/tmdb_client.hpp"

namespace corvana::scraper {

inline constexpr std::size_t kImageBodyLimit = 16 * 1024 * 1024;

// Image sizes and folders of the two kinds of image.
inline constexpr std::string_view kPosterSize = "w500";
inline constexpr std::string_view kPosterFolder = "posters";
inline constexpr std::string_view kProfileSize = "w185";
inline constexpr std::string_view kProfileFolder = "people";

std::optional<std::string> download_tmdb_image(const TmdbClient& client,
                                               const std::filesystem::path& image_root,
                                               std::string_view size, std::string_view folder,
                                               std::int64_t tmdb_id,
                                               const std::optional<std::string>& remote_path);

// The images of a fetched work: its poster ("w500" into posters/) and, credit by credit in list
// order, each person's photo ("w185" into people/). Each local path becomes the record's answer:
// the downloaded file's path, or nothing when there is no remote path or the download failed.
void download_work_images(const TmdbClient& client, const std::filesystem::path& image_root,
                          model::TmdbMetadata& metadata);

// "图片 HTTP {status}" for an error status, "图片连接失败（{kind}）" for a transport failure.
std::string image_fetch_error(long status);
std::string image_fetch_error(const TransportFailure& failure);

}  // namespace corvana::scraper
