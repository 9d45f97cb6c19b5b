/*
 * Builds the progress payloads of a title lookup and turns them into JSON for the event sink. Each
 * factory fills only the optional field its status uses: matched_title for Matched, error for
 * Failed, and neither for Started or NotFound. serialize_scrape_progress writes all four keys
 * every time, so a field the status leaves empty goes out as null, and emit_scrape_progress sends
 * that text under kScrapeProgressEvent.
 */
#include "scraper/scrape_progress.hpp"

namespace corvana::scraper {

ScrapeProgress scrape_progress_started(std::string_view title) {
  return ScrapeProgress{std::string(title), ScrapeStatus::Started, std::nullopt, std::nullopt};
}

ScrapeProgress scrape_progress_failed(std::string_view title, std::string_view error) {
  return ScrapeProgress{std::string(title), ScrapeStatus::Failed, std::nullopt, std::string(error)};
}

ScrapeProgress scrape_progress_matched(std::string_view title, std::string_view matched_title) {
  return ScrapeProgress{std::string(title), ScrapeStatus::Matched, std::string(matched_title),
                        std::nullopt};
}

ScrapeProgress scrape_progress_not_found(std::string_view title) {
  return ScrapeProgress{std::string(title), ScrapeStatus::NotFound, std::nullopt, std::nullopt};
}

std::string_view serialize_scrape_status(ScrapeStatus status) {
  switch (status) {
    case ScrapeStatus::Started: return "started";
    case ScrapeStatus::Matched: return "matched";
    case ScrapeStatus::NotFound: return "notFound";
    case ScrapeStatus::Failed: return "failed";
  }
  // Reached only with a value outside the four enumerators, which is then sent as "failed".
  return "failed";
}

std::string serialize_scrape_progress(const ScrapeProgress& p) {
  common::JsonWriter w;
  w.begin_object();
  w.field("title", p.title);
  w.field("status", serialize_scrape_status(p.status));
  w.field("matchedTitle", p.matched_title);
  w.field("error", p.error);
  w.end_object();
  return w.take();
}

void emit_scrape_progress(common::EventSink& sink, const ScrapeProgress& payload) {
  sink.emit(kScrapeProgressEvent, serialize_scrape_progress(payload));
}

}  // namespace corvana::scraper
