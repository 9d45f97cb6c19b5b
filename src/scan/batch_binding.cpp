/*
 * Keeps the works of the last folder bound, and reads them from the catalogue again only when a
 * file of another folder comes. stored() brings those works up to date, so later files of the same
 * folder need no read.
 */
#include "scan/batch_binding.hpp"

#include <utility>

namespace corvana::scan {

common::Result<std::optional<std::int64_t>> BatchBinding::bind(db::Connection& conn,
                                                               std::string_view relative_path,
                                                               const model::ParsedName& parsed) {
  const std::string_view folder = db::folder_of(relative_path);
  // A file at the library root has no folder; it is bound against no known works, and nothing is
  // kept.
  if (folder.empty()) return db::bind_to_known_work(conn, {}, parsed);
  if (!known_ || known_->folder != folder) {
    CORVANA_TRY_ASSIGN(auto works, db::folder_works(conn, root_id_, folder));
    known_ = Known{std::string(folder), std::move(works)};
  }
  return db::bind_to_known_work(conn, known_->works, parsed);
}

void BatchBinding::stored(std::string_view relative_path, std::int64_t work) {
  if (!known_) return;
  const std::string_view folder = known_->folder;
  // Only a path strictly below the kept folder counts: with folder "A", "A\x.mkv" counts, but
  // "AB\x.mkv" fails at its second character.
  if (relative_path.size() <= folder.size() || !relative_path.starts_with(folder) ||
      relative_path[folder.size()] != '\\') {
    return;
  }
  std::vector<db::FolderWork>& works = known_->works;
  // Two works or a repeated work leave the list as it is, since the rule needs no more than two.
  if (works.empty()) {
    // The folder's first work: its year would have to be read.
    known_.reset();
  } else if (works.size() == 1 && works.front().media_item_id != work) {
    // A second work decides against the folder whatever its year.
    works.push_back(db::FolderWork{work, std::nullopt});
  }
}

}  // namespace corvana::scan
