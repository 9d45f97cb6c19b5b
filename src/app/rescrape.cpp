/*
 * Re-scrapes every unmatched work: rescrape_unmatched_task reads the target list once, then for
 * each target parses a name from its representative file, writes that name back, looks it up
 * through the client and stores any match with its images. Each outcome is tallied in a
 * RescrapeSummary. Progress events go out for started, failed, not-found and matched targets, and
 * diagnostics record write-back, lookup and storage errors. rescrape_unmatched_command builds the
 * client first and runs the pass on the blocking pool, with the application handle as its event
 * sink. The summary becomes the command's answer through write_json.
 */
#include "app/rescrape.hpp"

#include <fmt/format.h>

#include "app/commands.hpp"
#include "app/long_steps.hpp"
#include "common/diagnostics.hpp"
#include "common/stored_path.hpp"
#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "db/media_items.hpp"
#include "matcher/folder_names.hpp"
#include "matcher/matcher.hpp"
#include "scraper/best_match.hpp"
#include "scraper/image_download.hpp"
#include "scraper/scrape_progress.hpp"

namespace corvana::app {

namespace {

// Failed lookups in a row that stop the pass.
constexpr std::uint32_t kFailuresToStop = 3;

// The file name of a stored path without its last extension; the whole path when that leaves
// nothing usable.
std::string name_of(const std::string& relative_path) {
  // stem drops only the last extension, so "Film.2010.mkv" gives "Film.2010". A stem that is empty
  // or not valid UTF-8 falls back to the stored path as written.
  const std::string stem = common::from_stored_path(relative_path).stem().string();
  if (stem.empty() || !common::is_valid_utf8(stem)) return relative_path;
  return stem;
}

// The lookup, once more without the year when a dated name found nothing.
common::Result<std::optional<model::TmdbMetadata>> look_up(const scraper::TmdbClient& client,
                                                           const model::ParsedName& parsed) {
  // Returns at once on an error, on a hit, or when the parsed name has no year. Only a miss with a
  // year tries again, using a copy whose year is cleared; for example, a title with year 2010 that
  // is not found is looked up once more with no year.
  auto found = scraper::scrape_best_match(client, parsed);
  if (!found || *found || !parsed.year) return found;
  model::ParsedName without_year = parsed;
  without_year.year.reset();
  return scraper::scrape_best_match(client, without_year);
}

}  // namespace

// Keys are camelCase, so not_found is written as "notFound".
void RescrapeSummary::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("total", total);
  out.field("matched", matched);
  out.field("merged", merged);
  out.field("notFound", not_found);
  out.field("failed", failed);
  out.field("skipped", skipped);
  out.field("aborted", aborted);
  out.end_object();
}

std::string serialize_rescrape_summary(const RescrapeSummary& summary) {
  return common::to_json_text(summary);
}

common::Result<RescrapeSummary> rescrape_unmatched_task(const scraper::TmdbClient& client,
                                                        common::EventSink& events,
                                                        const std::filesystem::path& data_dir,
                                                        db::Db& db) {
  // The list is read only once. An error here is the only one that fails the task; every later
  // error is counted instead.
  CORVANA_TRY_ASSIGN(const auto targets, db::with_conn_rescrape_targets(db));
  RescrapeSummary summary;
  summary.total = targets.size();
  // Counts lookup errors since the last lookup that returned. It is reset by a hit or a not-found
  // and left alone by skips and failed stores.
  std::uint32_t failures_in_a_row = 0;

  for (const db::RescrapeTarget& target : targets) {
    const auto parents = matcher::parent_folder_names(target.representative_rel);
    const model::ParsedName parsed =
        matcher::match_file_name(name_of(target.representative_rel), parents);
    const std::string& title = parsed.title;
    // A title that trims to nothing is skipped before anything is written or sent, so no event
    // goes out for it.
    if (common::trim(title).empty()) {
      ++summary.skipped;
      continue;
    }

    // A failed write-back of the local name is only recorded; the lookup still goes ahead.
    if (auto written = db::with_tx_write_back_local_name(db, target.id, title, parsed.year);
        !written) {
      common::write_diagnostic(fmt::format("离线回写本地名失败（#{}）：{}", target.id,
                                           common::error_to_string(written.error())));
    }
    scraper::emit_scrape_progress(events, scraper::scrape_progress_started(title));

    auto found = look_up(client, parsed);
    if (!found) {
      ++failures_in_a_row;
      const std::string text = common::error_to_string(found.error());
      scraper::emit_scrape_progress(events, scraper::scrape_progress_failed(title, text));
      common::write_diagnostic(fmt::format("重刮失败（{}）：{}", title, text));
      ++summary.failed;
      // With kFailuresToStop at 3, errors on three targets in a row stop the pass at the third.
      // total still counts the targets never reached, and aborted is set.
      if (failures_in_a_row >= kFailuresToStop) {
        common::write_diagnostic(
            fmt::format("连续 {} 次重刮失败，提前停止本轮重刮", failures_in_a_row));
        summary.aborted = true;
        break;
      }
      continue;
    }
    // Any lookup that returned, even with nothing found, ends the run of failures.
    failures_in_a_row = 0;
    if (!*found) {
      ++summary.not_found;
      scraper::emit_scrape_progress(events, scraper::scrape_progress_not_found(title));
      continue;
    }

    model::TmdbMetadata& metadata = **found;
    // The images are fetched before the transaction stores the match. Nothing is checked from this
    // call, so the store goes ahead either way.
    scraper::download_work_images(client, data_dir, metadata);
    auto stored = db::with_tx_apply_rescrape_match(db, target.id, metadata);
    // A failed store is recorded and counted as skipped, not as failed, so it does not add to the
    // run of failures.
    if (!stored) {
      common::write_diagnostic(fmt::format("重刮归并失败（{}）：{}", title,
                                           common::error_to_string(stored.error())));
      ++summary.skipped;
      continue;
    }
    // The user matched, confirmed or removed the work while it was being looked up.
    if (stored->kind == db::ApplyOrMerge::Kind::kLeftAlone) {
      ++summary.skipped;
      continue;
    }
    scraper::emit_scrape_progress(events, scraper::scrape_progress_matched(title, metadata.title));
    // Both kinds that reach this point send "matched"; only the counters tell a merge from a match
    // on the work itself.
    if (stored->kind == db::ApplyOrMerge::Kind::kMergedInto) {
      ++summary.merged;
    } else {
      ++summary.matched;
    }
  }
  return summary;
}

// The client is required: without one, the step's error is the answer and no body is queued. The
// body captures handles and the data folder rather than the input, because it runs later on the
// blocking pool.
Prepared rescrape_unmatched_command(CommandInput& in) {
  auto client = required_client_step(in);
  if (!client) return std::move(client).error();
  return BlockingBody([client = std::move(*client), app = in.app_handle(), data_dir = in.data_dir(),
                       db = in.db_handle()] {
    return answer(rescrape_unmatched_task(client, *app, data_dir, *db));
  });
}

}  // namespace corvana::app
