/*
 * Carries out the online lookup for new files in a scan. look_up_new_work always announces a start
 * first. It then answers from LookupAnswers when the same question was kept earlier, or else asks
 * scrape_best_match. A failure writes a diagnostic, sends a failed event, feeds the breaker and
 * answers nothing. An answer resets the breaker, is announced, fetches images when a work was
 * found, and is kept. The caller owns the breaker and the answers for one scan and passes the same
 * ones to every call.
 */
#include "scan/scan_lookup.hpp"

#include <string>
#include <utility>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "scraper/best_match.hpp"
#include "scraper/image_download.hpp"
#include "scraper/scrape_progress.hpp"

namespace corvana::scan {

namespace {

// The outcome of an answered lookup: matched with the found work's title, or notFound.
void announce_answer(common::EventSink& events, const std::string& title,
                     const std::optional<model::TmdbMetadata>& answer) {
  scraper::emit_scrape_progress(
      events, answer ? scraper::scrape_progress_matched(title, answer->title)
                     : scraper::scrape_progress_not_found(title));
}

}  // namespace

bool LookupBreaker::on_failure() {
  ++consecutive_failures_;
  // Once tripped, later failures still count but answer false, so the trip line is written once:
  // with the limit 3, the third failure in a row answers true and the fourth false.
  if (tripped_ || consecutive_failures_ < kLookupFailuresToTrip) return false;
  tripped_ = true;
  return true;
}

LookupAnswers::Question LookupAnswers::question_of(const model::ParsedName& parsed) {
  return Question{
      .title = parsed.title, .year = parsed.year, .episodic = parsed.episode.has_value()};
}

const std::optional<model::TmdbMetadata>* LookupAnswers::find(
    const model::ParsedName& parsed) const {
  const auto it = answers_.find(question_of(parsed));
  return it == answers_.end() ? nullptr : &it->second;
}

const std::optional<model::TmdbMetadata>& LookupAnswers::keep(
    const model::ParsedName& parsed, std::optional<model::TmdbMetadata> answer) {
  // On a question already held, insert_or_assign only replaces the answer and leaves order_ alone,
  // so each question sits in order_ once. std::map iterators survive erasing other entries, which
  // lets order_ hold them; the 1025th distinct question evicts the oldest.
  const auto [it, added] = answers_.insert_or_assign(question_of(parsed), std::move(answer));
  if (added) {
    order_.push_back(it);
    if (order_.size() > kLookupAnswersKept) {
      answers_.erase(order_.front());
      order_.pop_front();
    }
  }
  return it->second;
}

bool eligible_for_lookup(const model::ParsedName& parsed, const model::MediaProbe* probe) {
  if (parsed.year || parsed.episode) return true;
  // A missing probe or an unknown duration gives false: 299,999 ms is not enough, while 300,000 ms
  // is.
  return probe != nullptr && probe->duration_ms && *probe->duration_ms >= kLookupMinDurationMs;
}

std::optional<model::TmdbMetadata> look_up_new_work(const scraper::TmdbClient& client,
                                                    const model::ParsedName& parsed,
                                                    std::string_view relative_path,
                                                    const std::filesystem::path& image_root,
                                                    LookupBreaker& breaker, LookupAnswers& answers,
                                                    common::EventSink& events) {
  scraper::emit_scrape_progress(events, scraper::scrape_progress_started(parsed.title));

  // A kept answer stands for the lookup it spares: the page sees that lookup's outcome. It says
  // nothing of the service now, so a run of failures goes on counting across it. Its images were
  // fetched by the first lookup (or failed there) and are not asked for again.
  if (const auto* kept = answers.find(parsed)) {
    announce_answer(events, parsed.title, *kept);
    return *kept;
  }

  // An error is a failed lookup. A value holding nothing means the service answered "not found".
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
  announce_answer(events, parsed.title, *found);
  if (*found) scraper::download_work_images(client, image_root, **found);
  // A not-found answer is kept too, so files asking the same question skip the request.
  return answers.keep(parsed, std::move(*found));
}

}  // namespace corvana::scan
