/*
 * Runs the walk as a state machine over three pieces of state. The first call to next reads the
 * start's metadata. Each later call first lists the pending folder, if any, and then yields the
 * next entry of the deepest open listing. A yielded folder only becomes pending_, so skip_children
 * can drop it before it is listed. Listed folders stay on stack_ until all their entries are
 * yielded, and the one reused event_ is why an event lasts only until the next call.
 */
#include "platform/dir_walker.hpp"

#include <algorithm>
#include <utility>

#include "common/utf8.hpp"

namespace corvana::platform {

namespace {

// Paths are raw bytes, so they are turned into valid UTF-8 before going into an error message.
std::string display(const std::string& path) { return common::to_valid_utf8(path); }

// `folder` "/" `name` into `out`, keeping its buffer.
void join_into(std::string& out, const std::string& folder, const std::string& name) {
  out.assign(folder);
  // No second slash is added after a folder ending in '/': "/" joined with "a" gives "/a", not
  // "//a".
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
}

}  // namespace

DirWalker::DirWalker(const FileSystem& fs, std::filesystem::path start, WalkOptions options)
    : fs_(fs), start_(std::move(start).native()), options_(std::move(options)) {
  // Folders are always stat'ed while their parent is open: the loop and mount checks need their
  // device and inode before they are opened.
  StatRequest user = std::move(options_.stat_request);
  // The lambda keeps the caller's request in its capture. With no request, non-folders get no
  // metadata.
  options_.stat_request = [user = std::move(user)](std::string_view name, EntryKind kind) {
    if (kind == EntryKind::Directory) return StatMode::NoFollow;
    return user ? user(name, kind) : StatMode::None;
  };
}

bool DirWalker::may_enter(const FileStat& st) const {
  if (options_.stay_on_mount && (st.dev != start_dev_ || st.mount_root)) return false;
  // Frames are popped once exhausted, so the stack holds exactly the ancestors of the candidate
  // folder, and a folder whose device and inode match one of them is a loop.
  return std::none_of(stack_.begin(), stack_.end(), [&](const Frame& f) {
    return f.listing.dir.dev == st.dev && f.listing.dir.ino == st.ino;
  });
}

const WalkEvent* DirWalker::enter(Pending pending) {
  // This check runs before opening, and only when the parent's listing already gave the folder's
  // metadata. The start has none at this point.
  if (pending.stat && !may_enter(*pending.stat)) return nullptr;
  auto listing =
      fs_.list_dir(std::filesystem::path(pending.path), pending.follow_link, options_.stat_request);
  if (!listing) {
    event_ = WalkEvent{};
    event_.type = WalkEvent::Type::Error;
    event_.path = std::move(pending.path);
    event_.depth = pending.depth;
    event_.error = common::Error(system_error_text(listing.error()));
    event_.error.wrap("读取目录失败：" + display(event_.path));
    return &event_;
  }
  // Depth 0 is exempt, so the start is listed even when its own metadata would fail the mount
  // check.
  if (pending.depth > 0 && !may_enter(listing->dir)) return nullptr;
  // The frame owns the path and the listing that event_ points into. It is not popped before the
  // following call, so the pointers stay valid.
  stack_.push_back(Frame{std::move(pending.path), std::move(*listing), 0, pending.depth});
  event_ = WalkEvent{};
  event_.type = WalkEvent::Type::FolderListed;
  event_.path = stack_.back().path;
  event_.depth = pending.depth;
  event_.listing = &stack_.back().listing;
  return &event_;
}

const WalkEvent* DirWalker::next() {
  if (!started_) {
    started_ = true;
    event_ = WalkEvent{};
    event_.path = start_;
    auto st = fs_.stat(std::filesystem::path(start_), true);
    if (!st) {
      event_.type = WalkEvent::Type::Error;
      event_.error = common::Error(system_error_text(st.error()));
      event_.error.wrap("读取路径元数据失败：" + display(start_));
      return &event_;
    }
    start_dev_ = st->dev;
    start_entry_.name = std::filesystem::path(start_).filename().native();
    start_entry_.kind = st->kind;
    start_entry_.stat = *st;
    event_.type = WalkEvent::Type::Entry;
    event_.entry = &start_entry_;
    // With max_depth 0, only the start is yielded and nothing is listed.
    const bool deeper = !options_.max_depth || *options_.max_depth > 0;
    if (st->kind == EntryKind::Directory && deeper) {
      pending_ = Pending{start_, 0, true, std::nullopt};
    }
    return &event_;
  }

  if (pending_) {
    Pending p = std::move(*pending_);
    pending_.reset();
    if (const WalkEvent* e = enter(std::move(p))) return e;
  }

  while (!stack_.empty()) {
    Frame& top = stack_.back();
    // When a listing is exhausted, its frame is popped and the loop goes on in the parent frame
    // from its saved index.
    if (top.next == top.listing.entries.size()) {
      stack_.pop_back();
      continue;
    }
    const DirEntry& entry = top.listing.entries[top.next++];
    const int depth = top.depth + 1;
    // The event is rewritten field by field so its path keeps its buffer from entry to entry.
    event_.type = WalkEvent::Type::Entry;
    join_into(event_.path, top.path, entry.name);
    event_.depth = depth;
    event_.entry = &entry;
    event_.listing = nullptr;
    // Clears the chain left by an earlier Error event, which would otherwise ride along on this
    // Entry.
    if (!event_.error.chain().empty()) event_.error = {};
    // With max_depth 2, a folder at depth 2 is still yielded but is not made pending, so nothing
    // at depth 3 is seen.
    const bool deeper = !options_.max_depth || *options_.max_depth > depth;
    if (entry.kind == EntryKind::Directory && deeper) {
      pending_ = Pending{event_.path, depth, false, entry.stat};
    }
    return &event_;
  }
  // Reached once nothing is pending and the stack is empty. Every later call also answers nullptr.
  return nullptr;
}

}  // namespace corvana::platform
