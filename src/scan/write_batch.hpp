// The writes of a scan, gathered into batches: one transaction for up to a thousand files
// instead of one per file, since the commit, not the work, is what a file costs otherwise. Each
// commit writes the last, partly filled pages of the tables and indexes it grew again (about 30
// in a first scan), and every thousand pages written make a checkpoint with its syncs, which a
// busy disk answers slowly: a thousand files to a commit rather than a few hundred write a third
// fewer pages in all.
//
// The scan parses and probes a file without the lock, then queues what the file writes (add with
// a FileWrite) or, for a file that writes nothing while files are queued, only what follows it
// (add with a Committed); with nothing queued such a file needs no batch at all.
// When due() says the batch is full or its first file has waited long enough, and before anything
// that must see the queued files committed (an online lookup, the after-walk phase), the scan
// calls flush: one transaction that runs each file's write in the order queued. After the commit
// each file's Committed runs in that order (the counts and its "scan://progress"), so the page
// never hears of a file that is not stored.
//
// A write that fails costs only its own file: the transaction is rolled back and the batch
// written again with each file in its own savepoint, where the failing write rolls back its
// savepoint only. The files before it commit and their Committed runs, the files after it are
// dropped unwritten, and flush answers the write's error unchanged. A write may therefore run
// twice; all it changes besides rows must be undone by the `on_begin` that starts each
// transaction. The lock is held only inside flush.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "common/error.hpp"
#include "db/mod.hpp"
#include "scan/stored_files.hpp"

namespace corvana::scan {

// When a batch is written.
struct WriteBatchLimits {
  std::size_t max_files = 1024;                          // files queued
  std::chrono::steady_clock::duration max_wait =         // since the first file was queued
      std::chrono::milliseconds(100);
};

class WriteBatch {
 public:
  // What follows a file once its batch has committed.
  using Committed = std::function<void()>;
  // A file's rows, written inside the batch's transaction; answers what follows the commit.
  using FileWrite = std::function<common::Result<Committed>(db::Transaction&)>;

  explicit WriteBatch(WriteBatchLimits limits) : limits_(limits) {}

  // Queues a file that writes rows.
  void add(FileWrite write);
  // Queues a file that writes nothing, to follow the files queued before it.
  void add(Committed committed);

  bool empty() const { return pending_.empty(); }

  // The batch is full, or its first file has waited max_wait.
  bool due() const;

  // Writes the queued files through `stored` (see the header comment), calling `on_begin` as each
  // of its transactions starts; nothing queued, nothing done.
  common::Status flush(db::Db& db, StoredFiles& stored, const std::function<void()>& on_begin);

 private:
  // One queued file: its write, or none, and what follows it.
  struct Pending {
    FileWrite write;      // none for a file that writes nothing
    Committed committed;  // set for such a file; a write answers its own
  };

  WriteBatchLimits limits_;
  std::vector<Pending> pending_;
  std::chrono::steady_clock::time_point first_queued_{};  // when pending_ received its first file
};

}  // namespace corvana::scan
