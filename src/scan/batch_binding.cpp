#include "scan/batch_binding.hpp"

#include <algorithm>
#include <utility>

namespace corvana::scan {

common::Result<std::optional<std::int64_t>> BatchBinding::bind(db::Connection& conn,
                                                               std::string_view relative_path,
                                                               const model::ParsedName& parsed) {
  const std::string_view folder = db::folder_of(relative_path);
  if (folder.empty()) return db::bind_to_known_work(conn, std::nullopt, parsed);
  if (!known_ || known_->folder != folder) {
    CORVANA_TRY_ASSIGN(db::FolderWorks works, db::folder_works(conn, root_id_, folder));
    known_ = Known{std::string(folder), std::move(works)};
  }
  return db::bind_to_known_work(conn, known_->works, parsed);
}

void BatchBinding::stored(std::string_view relative_path, std::int64_t work) {
  if (!known_) return;
  const std::string_view folder = known_->folder;
  if (relative_path.size() <= folder.size() || !relative_path.starts_with(folder) ||
      relative_path[folder.size()] != '\\') {
    return;
  }
  db::FolderWorks& works = known_->works;
  if (!works.lowest || work < *works.lowest) {
    // The new lowest work's year would have to be read.
    known_.reset();
    return;
  }
  works.highest = std::max(*works.highest, work);
}

}  // namespace corvana::scan
