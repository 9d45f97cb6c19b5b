/*
 * Turns a work's credits into the catalogue's list and then adds English names. collect_credits
 * makes three passes over the credits: directors, then writers counted once per person, then the
 * cast sorted by billing order and cut to the first ten entries examined. fill_english_names
 * fetches the same credits again in "en-US" through fetch_english_credit_names. It then sets each
 * credit's original_name from the resulting map of person id to name.
 */
#include "scraper/credits.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "common/diagnostics.hpp"
#include "scraper/tmdb_request.hpp"
#include "scraper/tmdb_text.hpp"

namespace corvana::scraper {

namespace {

// Ten cast entries are examined, not ten kept. An entry without a name still uses up a place, so
// fewer than ten cast credits may result.
constexpr std::size_t kCastExamined = 10;

bool is_writer_job(const std::string& job) {
  return job == "Screenplay" || job == "Writer" || job == "Story";
}

}  // namespace

model::TmdbCredit credit_from_crew(const CrewMember& entry, std::string name, std::string credit_type) {
  model::TmdbCredit c;
  c.person_tmdb_id = entry.id;
  c.name = std::move(name);
  c.credit_type = std::move(credit_type);
  c.known_for_department = non_blank(entry.known_for_department);
  c.remote_profile_path = non_blank(entry.profile_path);
  return c;
}

std::weak_ordering compare_cast_order(const CastMember& a, const CastMember& b) {
  constexpr auto kLast = std::numeric_limits<std::int64_t>::max();
  return a.order.value_or(kLast) <=> b.order.value_or(kLast);
}

std::vector<model::TmdbCredit> collect_credits(std::optional<Credits> credits) {
  std::vector<model::TmdbCredit> out;
  if (!credits) return out;

  for (const auto& entry : credits->crew) {
    // Directors are not deduplicated, unlike writers, so a person listed twice as director gets
    // two credits.
    if (!entry.job || *entry.job != "Director") continue;
    if (auto name = non_blank(entry.name)) out.push_back(credit_from_crew(entry, std::move(*name), "director"));
  }

  std::unordered_set<std::int64_t> writers_seen;
  for (const auto& entry : credits->crew) {
    if (!entry.job || !is_writer_job(*entry.job)) continue;
    // A person counts once across all three writer jobs, and the first entry met decides. Because
    // the id is recorded before the name check, a later entry is skipped even when the first one
    // had a blank name.
    if (!writers_seen.insert(entry.id).second) continue;
    if (auto name = non_blank(entry.name)) out.push_back(credit_from_crew(entry, std::move(*name), "writer"));
  }

  std::vector<const CastMember*> cast;
  // Sorting pointers leaves credits->cast untouched. stable_sort keeps the service's order among
  // equal orders and among entries without an order.
  cast.reserve(credits->cast.size());
  for (const auto& entry : credits->cast) cast.push_back(&entry);
  std::stable_sort(cast.begin(), cast.end(), [](const CastMember* a, const CastMember* b) {
    return compare_cast_order(*a, *b) == std::weak_ordering::less;
  });
  for (std::size_t i = 0; i < cast.size() && i < kCastExamined; ++i) {
    const CastMember& entry = *cast[i];
    auto name = non_blank(entry.name);
    if (!name) continue;
    model::TmdbCredit c;
    c.person_tmdb_id = entry.id;
    c.name = std::move(*name);
    c.credit_type = "cast";
    c.character = non_blank(entry.character);
    c.known_for_department = non_blank(entry.known_for_department);
    c.remote_profile_path = non_blank(entry.profile_path);
    // The raw order value is kept as the sort order, and it may be absent.
    c.sort_order = entry.order;
    out.push_back(std::move(c));
  }
  return out;
}

common::Result<std::unordered_map<std::int64_t, std::string>> fetch_english_credit_names(
    const TmdbClient& client, std::int64_t work_id, bool tv, std::string_view language) {
  const std::string path = (tv ? "/tv/" : "/movie/") + std::to_string(work_id) + "/credits";
  CORVANA_TRY_ASSIGN(auto credits, tmdb_get_json<Credits>(client, path, {}, language));
  std::unordered_map<std::int64_t, std::string> names;
  if (!credits) return names;
  const auto add = [&names](std::int64_t id, const std::optional<std::string>& name) {
    // try_emplace keeps the first name stored for an id. Because cast is read before crew, a cast
    // name wins over a crew name for the same person.
    if (auto n = non_blank(name)) names.try_emplace(id, std::move(*n));
  };
  for (const auto& entry : credits->cast) add(entry.id, entry.name);
  for (const auto& entry : credits->crew) add(entry.id, entry.name);
  return names;
}

void fill_english_names(const TmdbClient& client, model::TmdbMetadata& metadata, bool tv) {
  if (metadata.credits.empty()) return;
  // The English names are always requested in "en-US", whatever the client's language is.
  auto names = fetch_english_credit_names(client, metadata.tmdb_id, tv, "en-US");
  if (!names) {
    common::write_diagnostic("拉取英文 credits 失败（tmdb=" + std::to_string(metadata.tmdb_id) + "）：" +
                     common::error_to_string(names.error()));
    return;
  }
  for (auto& credit : metadata.credits) {
    const auto it = names->find(credit.person_tmdb_id);
    // A credit whose person has no English name gets its original_name cleared, not left as it
    // was.
    credit.original_name = it == names->end() ? std::nullopt : non_blank(it->second);
  }
}

}  // namespace corvana::scraper
