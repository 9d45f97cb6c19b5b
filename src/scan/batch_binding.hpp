// The binding of new files inside one batch's transaction (write_batch.hpp), without reading a
// folder again for each of its files.
//
// The folder rule reads the works of every active file of a file's folder and below, so a folder
// of n new files would be read n times, n²/2 rows in all. Inside one transaction nothing changes
// the catalogue but the batch's own writes, so the works of the last folder asked about are kept
// and brought up to date by those writes: a new active file below the folder adds its work, and
// two works are all the rule needs to know. Whatever else could change them (a status made active
// again, a work's columns rewritten from a lookup's record, the folder's first work, whose year is
// not known here) drops what is kept, and the next file reads the folder again.
//
// Order of calls: begin() when a batch's transaction starts; for each new file in it, bind() and
// then, once the file is stored, stored(); forget() after any other write of the batch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "db/mod.hpp"
#include "db/video_files.hpp"
#include "model/parsed_name.hpp"

namespace corvana::scan {

class BatchBinding {
 public:
  explicit BatchBinding(std::int64_t root_id) : root_id_(root_id) {}

  // A new transaction: other writers may have written since the last one.
  void begin() { known_.reset(); }
  void forget() { known_.reset(); }

  // The known work the new file at `relative_path` belongs to, as match_existing_item answers it.
  common::Result<std::optional<std::int64_t>> bind(db::Connection& conn,
                                                   std::string_view relative_path,
                                                   const model::ParsedName& parsed);

  // The batch stored a new active file of `work` at `relative_path`.
  void stored(std::string_view relative_path, std::int64_t work);

 private:
  // The works of one folder as they now stand.
  struct Known {
    std::string folder;      // "\"-separated, never empty
    std::vector<db::FolderWork> works;  // its active files' works, at most two
  };

  std::int64_t root_id_ = 0;
  std::optional<Known> known_;
};

}  // namespace corvana::scan
