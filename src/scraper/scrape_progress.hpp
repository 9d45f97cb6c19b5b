// The payload of "scrape://progress": which title is being looked up and how the lookup ended.
//
// A sender (the scan, the re-scrape) emits one started payload, then at most one of matched,
// notFound or failed, through the application's event sink; emitting never fails the sender and
// never waits for the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/event_sink.hpp"
#include "common/json.hpp"

namespace corvana::scraper {

enum class ScrapeStatus { Started, Matched, NotFound, Failed };

struct ScrapeProgress {
  std::string title;                         // the title looked up, as the sender names it
  ScrapeStatus status = ScrapeStatus::Started;  // stage or outcome
  std::optional<std::string> matched_title;  // matched: the title of the work found
  std::optional<std::string> error;          // failed: the whole error chain
  friend bool operator==(const ScrapeProgress&, const ScrapeProgress&) = default;
};

inline constexpr std::string_view kScrapeProgressEvent = "scrape://progress";

ScrapeProgress scrape_progress_started(std::string_view title);
ScrapeProgress scrape_progress_failed(std::string_view title, std::string_view error);
ScrapeProgress scrape_progress_matched(std::string_view title, std::string_view matched_title);
ScrapeProgress scrape_progress_not_found(std::string_view title);

// "started", "matched", "notFound" or "failed".
std::string_view serialize_scrape_status(ScrapeStatus status);

// {"title", "status", "matchedTitle", "error"}, absent values as null.
std::string serialize_scrape_progress(const ScrapeProgress& payload);

// Sends the payload as "scrape://progress".
void emit_scrape_progress(common::EventSink& sink, const ScrapeProgress& payload);

}  // namespace corvana::scraper
