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

namespace {

// What one transaction over a batch came to.
struct Pass {
  common::Status transaction;                   // its own failure, or the failing write's
  bool write_failed = false;                    // a file's write failed
  std::optional<common::Error> rolled_back;     // with savepoints: the write that failed, undone
  std::vector<WriteBatch::Committed> committed;  // of the files written, in order
};

}  // namespace

common::Status WriteBatch::flush(db::Db& db, StoredFiles& stored,
                                 const std::function<void()>& on_begin) {
  if (pending_.empty()) return {};
  const std::vector<Pending> files = std::move(pending_);
  pending_.clear();

  // One transaction over the batch; with savepoints, each file's write in its own, and a write
  // that fails rolls back only its own.
  const auto pass = [&](bool savepoints) {
    Pass out;
    out.transaction = stored.write(db, [&](db::Transaction& tx) -> common::Status {
      on_begin();
      out.committed.reserve(files.size());
      for (const Pending& file : files) {
        if (!file.write) {
          out.committed.push_back(file.committed);
          continue;
        }
        if (savepoints) CORVANA_TRY(tx->execute("SAVEPOINT scan_file"));
        auto written = file.write(tx);
        if (!written) {
          out.write_failed = true;
          // When even the savepoint cannot be undone, nothing of the batch is kept.
          if (!savepoints || !tx->execute("ROLLBACK TO scan_file") ||
              !tx->execute("RELEASE scan_file")) {
            return std::unexpected(std::move(written).error());
          }
          out.rolled_back = std::move(written).error();
          return {};
        }
        if (savepoints) CORVANA_TRY(tx->execute("RELEASE scan_file"));
        out.committed.push_back(std::move(*written));
      }
      return {};
    });
    return out;
  };

  // A savepoint copies every page a file changes before changing it, which costs more than the
  // file's own rows, so a batch is written without them first. Only when a file fails is that
  // transaction rolled back and the batch written again with a savepoint per file, which keeps
  // the files before the failing one.
  Pass done = pass(false);
  if (!done.transaction && done.write_failed) done = pass(true);
  if (!done.transaction) return done.transaction;
  for (const Committed& next : done.committed) next();
  if (done.rolled_back) return std::unexpected(std::move(*done.rolled_back));
  return {};
}

}  // namespace corvana::scan
