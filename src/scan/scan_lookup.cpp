#include "scan/scan_lookup.hpp"

#include <string>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "scraper/best_match.hpp"
#include "scraper/image_download.hpp"
#include "scraper/scrape_progress.hpp"

namespace corvana::scan {

bool LookupBreaker::on_failure() {
  ++consecutive_failures_;
  if (tripped_ || consecutive_failures_ < kLookupFailuresToTrip) return false;
  tripped_ = true;
  return true;
}

bool eligible_for_lookup(const model::ParsedName& parsed, const model::MediaProbe* probe) {
  if (parsed.year || parsed.episode) return true;
  return probe != nullptr && probe->duration_ms && *probe->duration_ms >= kLookupMinDurationMs;
}

std::optional<model::TmdbMetadata> look_up_new_work(const scraper::TmdbClient& client,
                                                    const model::ParsedName& parsed,
                                                    std::string_view relative_path,
                                                    const std::filesystem::path& image_root,
                                                    LookupBreaker& breaker,
                                                    common::EventSink& events) {
  scraper::emit_scrape_progress(events, scraper::scrape_progress_started(parsed.title));
  auto found = scraper::scrape_best_match(client, parsed);

  if (!found) {
    const std::string message = common::error_to_string(found.error());
    common::write_diagnostic("TMDB 刮削失败，降级为本地占位（" + std::string(relative_path) +
                             "）：" + message);
    scraper::emit_scrape_progress(events, scraper::scrape_progress_failed(parsed.title, message));
    if (breaker.on_failure()) {
      common::write_diagnostic("连续 " + std::to_string(breaker.consecutive_failures()) +
                               " 次刮削失败，本次扫描后续停止联网刮削（疑似网络不可达 / 凭据无效）");
    }
    return std::nullopt;
  }

  breaker.on_answer();
  if (!*found) {
    scraper::emit_scrape_progress(events, scraper::scrape_progress_not_found(parsed.title));
    return std::nullopt;
  }

  model::TmdbMetadata& metadata = **found;
  scraper::emit_scrape_progress(events,
                                scraper::scrape_progress_matched(parsed.title, metadata.title));
  scraper::download_work_images(client, image_root, metadata);
  return std::move(*found);
}

}  // namespace corvana::scan
