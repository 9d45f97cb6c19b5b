#include "scan/walk.hpp"

#include <cerrno>
#include <utility>

#include "common/stored_path.hpp"
#include "common/utf8.hpp"
#include "platform/path_components.hpp"
#include "scan/disc_unit.hpp"
#include "scan/walk_candidates.hpp"
#include "scan/walk_names.hpp"

namespace corvana::scan {

namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::StatMode;

// The components of `path` below `root`, with invalid UTF-8 replaced, joined by "\"; nothing when
// `path` does not begin with the root's components.
std::optional<std::string> relative_text(const fs::path& root, const fs::path& path) {
  const auto below = platform::components_below(root, path);
  if (!below) return std::nullopt;
  std::string text;
  for (const std::string& part : *below) {
    text = common::join_stored(text, common::to_valid_utf8(part));
  }
  return text;
}

// A link whose target is missing (or a loop of links) leads to no file at all.
bool is_dangling(const std::error_code& ec) {
  return ec.value() == ENOENT || ec.value() == ELOOP || ec.value() == ENOTDIR;
}

}  // namespace

LibraryWalk::LibraryWalk(fs::path root, fs::path start,
                         std::span<const db::ScanExclusion> exclusions,
                         const platform::FileSystem& fs)
    : fs_(fs),
      root_(std::move(root)),
      exclusions_(exclusions),
      has_exclusions_(!exclusions.empty()),
      walker_(fs, std::move(start),
              platform::WalkOptions{std::nullopt, false,
                                    [this](std::string_view name, EntryKind kind) {
                                      return stat_for(name, kind);
                                    }}) {}

const LibraryWalk::Extension& LibraryWalk::extension_of(std::optional<std::string_view> ext) {
  static const Extension kNone;
  if (!ext) return kNone;
  // Files that follow each other mostly share their extension: the last one answers first.
  if (last_extension_ != nullptr && last_extension_->first == *ext) return last_extension_->second;
  auto it = extensions_.find(*ext);
  if (it == extensions_.end()) {
    // The name rules asked once per extension, about names that differ only in it.
    const std::string e(*ext);
    Extension verdict;
    verdict.video = is_video_file(fs::path("x." + e));
    verdict.iso = is_iso_image(fs::path("x." + e));
    verdict.fragment = is_disc_fragment(fs::path("0." + e));
    it = extensions_.emplace(e, verdict).first;
  }
  last_extension_ = &*it;
  return it->second;
}

// Only video files need their size and time; a link is asked about what it leads to.
StatMode LibraryWalk::stat_for(std::string_view name, EntryKind kind) {
  if (kind != EntryKind::Regular && kind != EntryKind::Symlink) return StatMode::None;
  if (!extension_of(split_file_name(name).extension).video) return StatMode::None;
  return kind == EntryKind::Symlink ? StatMode::Follow : StatMode::NoFollow;
}

bool LibraryWalk::excluded(std::string_view relative_text) const {
  return has_exclusions_ && !relative_text.empty() && exclusions_.is_excluded(relative_text);
}

LibraryWalk::Folder LibraryWalk::folder_at(const fs::path& folder) const {
  Folder f;
  if (auto relative = root_relative_path(root_, folder)) {
    f.storable = true;
    f.relative = std::move(*relative);
  }
  f.exclusion_text = relative_text(root_, folder).value_or("");
  f.extras = is_extra(folder / "a", root_);
  return f;
}

const WalkItem* LibraryWalk::next() {
  while (const platform::WalkEvent* e = walker_.next()) {
    const WalkItem* item = nullptr;
    switch (e->type) {
      case platform::WalkEvent::Type::Error:
        return walk_error(e->error, e->path);
      case platform::WalkEvent::Type::FolderListed:
        item = on_listed(*e);
        break;
      case platform::WalkEvent::Type::Entry:
        if (e->depth == 0) {
          item = on_start(*e);
        } else if (e->entry->kind == EntryKind::Directory) {
          item = on_folder(*e);
        } else {
          item = on_file(*e, folders_[static_cast<std::size_t>(e->depth) - 1]);
        }
        break;
    }
    if (item != nullptr) return item;
  }
  return nullptr;
}

const WalkItem* LibraryWalk::on_start(const platform::WalkEvent& e) {
  const fs::path start(e.path);
  if (e.entry->kind != EntryKind::Directory) {
    // A sub-folder scan of one file.
    return on_file(e, folder_at(start.parent_path()));
  }
  Folder f = folder_at(start);
  if (is_disc_structure_name(disc_unit_name(start)) || excluded(f.exclusion_text)) {
    walker_.skip_children();
    return nullptr;
  }
  folders_.assign(1, std::move(f));
  return nullptr;
}

const WalkItem* LibraryWalk::on_folder(const platform::WalkEvent& e) {
  const std::string& name = e.entry->name;
  if (is_disc_structure_name(name)) {
    walker_.skip_children();
    return nullptr;
  }
  if (!common::is_storable_name(name)) {
    walker_.skip_children();
    return walk_error(common::to_stored_path(fs::path(name)).error(), e.path);
  }
  const Folder& parent = folders_[static_cast<std::size_t>(e.depth) - 1];
  Folder f;
  f.exclusion_text = common::join_stored(parent.exclusion_text, common::to_valid_utf8(name));
  if (excluded(f.exclusion_text)) {
    walker_.skip_children();
    return nullptr;
  }
  f.storable = parent.storable && common::is_valid_utf8(name);
  if (f.storable) f.relative = common::join_stored(parent.relative, name);
  f.extras = parent.extras || is_extra_folder_name(name);
  folders_.resize(static_cast<std::size_t>(e.depth));
  folders_.push_back(std::move(f));
  return nullptr;
}

const WalkItem* LibraryWalk::on_listed(const platform::WalkEvent& e) {
  const fs::path folder(e.path);
  auto structure = find_disc_structure(fs_, folder, *e.listing);
  if (!structure) return nullptr;
  const DiscUnit unit = disc_unit_of(fs_, *structure);
  const Folder& f = folders_[static_cast<std::size_t>(e.depth)];
  if (!f.storable) return candidate(disc_unit_candidate(root_, folder, unit), e.path);
  return candidate(disc_unit_candidate_at(f.relative, folder, unit), e.path);
}

const WalkItem* LibraryWalk::on_file(const platform::WalkEvent& e, const Folder& parent) {
  const platform::DirEntry& entry = *e.entry;
  const NameSplit split = split_file_name(entry.name);
  const Extension& ext = extension_of(split.extension);
  if (!ext.video) return nullptr;
  if (ext.fragment && is_disc_fragment(fs::path(entry.name))) return nullptr;
  if (parent.extras || is_extra_stem(split.stem)) return nullptr;
  if (has_exclusions_ &&
      excluded(common::join_stored(parent.exclusion_text, common::to_valid_utf8(entry.name)))) {
    return nullptr;
  }

  // Only regular files become candidates: a FIFO or device would hang the probe.
  platform::SysResult<platform::FileStat> meta = std::unexpected(entry.stat_error);
  switch (entry.kind) {
    case EntryKind::Regular:
      meta = entry.stat ? platform::SysResult<platform::FileStat>(*entry.stat)
                        : fs_.stat(fs::path(e.path), false);
      break;
    case EntryKind::Symlink:
      // The walk asked for what the link leads to; links to anything but a file are left out.
      if (!entry.stat) {
        if (is_dangling(entry.stat_error)) return nullptr;
      } else if (entry.stat->kind != EntryKind::Regular) {
        return nullptr;
      } else {
        meta = *entry.stat;
      }
      break;
    case EntryKind::Unknown:
      break;
    case EntryKind::Directory:
    case EntryKind::Other:
      return nullptr;
  }

  if (!parent.storable || !common::is_valid_utf8(entry.name) ||
      !common::is_storable_name(entry.name)) {
    // The full rules say why the path cannot be stored.
    return candidate(file_candidate(root_, fs::path(e.path), meta), e.path);
  }
  if (!meta) return candidate(file_candidate_at({}, fs::path(entry.name), e.path, meta), e.path);
  // The record from what is already known: the name is valid, its split and kind were judged.
  // It is written into the item's own strings, whose buffers serve file after file.
  model::ScanCandidate& c = item_.candidate;
  common::join_stored_into(c.relative_path, parent.relative, entry.name);
  c.file_name.assign(entry.name);
  c.stem.assign(split.stem);
  c.disc_kind = ext.iso ? std::optional(model::DiscKind::Iso) : std::nullopt;
  c.file_size = meta->size;
  c.file_mtime = meta->mtime;
  item_.kind = WalkItem::Kind::Candidate;
  item_.path.assign(e.path);
  item_.error = {};
  return &item_;
}

const WalkItem* LibraryWalk::candidate(common::Result<model::ScanCandidate> built,
                                       const std::string& path) {
  item_.path = path;
  if (built) {
    item_.kind = WalkItem::Kind::Candidate;
    item_.candidate = std::move(*built);
    item_.error = {};
  } else {
    item_.kind = WalkItem::Kind::FailedCandidate;
    item_.error = std::move(built.error());
    item_.unseen_relative = relative_text(root_, fs::path(path)).value_or("");
  }
  return &item_;
}

const WalkItem* LibraryWalk::walk_error(common::Error error, const std::string& path) {
  item_.kind = WalkItem::Kind::WalkError;
  item_.path = path;
  item_.error = std::move(error);
  item_.unseen_relative = relative_text(root_, fs::path(path)).value_or("");
  return &item_;
}

}  // namespace corvana::scan
