#include "scan/write_batch.hpp"

#include <optional>
#include <utility>

namespace corvana::scan {

void WriteBatch::add(FileWrite write) {
  if (pending_.empty()) first_queued_ = std::chrono::steady_clock::now();
  pending_.push_back(Pending{std::move(write), nullptr});
}

void WriteBatch::add(Committed committed) {
  if (pending_.empty()) first_queued_ = std::chrono::steady_clock::now();
  pending_.push_back(Pending{nullptr, std::move(committed)});
}

bool WriteBatch::due() const {
  return !pending_.empty() &&
         (pending_.size() >= limits_.max_files ||
          std::chrono::steady_clock::now() - first_queued_ >= limits_.max_wait);
}

common::Status WriteBatch::flush(db::Db& db, StoredFiles& stored) {
  if (pending_.empty()) return {};
  std::vector<Pending> files = std::move(pending_);
  pending_.clear();

  std::vector<Committed> committed;  // of the files written, in order
  std::optional<common::Error> failure;
  CORVANA_TRY(stored.write(db, [&](db::Transaction& tx) -> common::Status {
    committed.reserve(files.size());
    for (Pending& file : files) {
      if (!file.write) {
        committed.push_back(std::move(file.committed));
        continue;
      }
      CORVANA_TRY(tx->execute("SAVEPOINT scan_file"));
      auto written = file.write(tx);
      if (!written) {
        // When even the savepoint cannot be undone, nothing of the batch is kept.
        if (!tx->execute("ROLLBACK TO scan_file") || !tx->execute("RELEASE scan_file")) {
          return std::unexpected(std::move(written).error());
        }
        failure = std::move(written).error();
        return {};
      }
      CORVANA_TRY(tx->execute("RELEASE scan_file"));
      committed.push_back(std::move(*written));
    }
    return {};
  }));
  for (const Committed& next : committed) next();
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace corvana::scan
