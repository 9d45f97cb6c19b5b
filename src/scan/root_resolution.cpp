/*
 * Decides, for each library root in the database, whether its folder is still where it was, has
 * moved, or may sit on a drive with the same volume serial. resolve_library_roots lists the roots
 * and shares one MarkerSearch across all of them, so a drive is walked at most once per call.
 * locate_library_root tries three things in order: the stored folder, a marker file whose text
 * equals the root's uuid, then a drive serial match. Only the first two write to the database,
 * each in its own transaction.
 */
#include "scan/root_resolution.hpp"

#include "common/utf8.hpp"
#include "scan/library_root_disk.hpp"

namespace corvana::scan {

namespace {

namespace fs = std::filesystem;

std::string_view kind_text(ResolveOutcome::Kind kind) {
  switch (kind) {
    case ResolveOutcome::Kind::Unchanged: return "unchanged";
    case ResolveOutcome::Kind::Relocated: return "relocated";
    case ResolveOutcome::Kind::VolumeSerialCandidate: return "volumeSerialCandidate";
    case ResolveOutcome::Kind::NotFound: return "notFound";
  }
  // Reached only for a value outside the four listed kinds, which then writes an empty kind.
  return "";
}

}  // namespace

void ResolveOutcome::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("kind", kind_text(kind));
  // Unchanged and NotFound carry no path, so none is written for them.
  if (kind == Kind::Relocated || kind == Kind::VolumeSerialCandidate) out.field("path", path);
  out.end_object();
}

void RootResolution::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.key("root");
  root.write_json(out);
  out.key("outcome");
  outcome.write_json(out);
  out.end_object();
}

std::vector<std::string> list_drive_roots(const platform::DiskAccess& disk) {
  std::vector<std::string> drives;
  for (const auto& volume : disk.volumes->mounted_volumes()) {
    // Mount points that are not existing directories are left out, so a MarkerSearch index always
    // refers to a directory that was present at listing time.
    if (platform::is_existing_dir(*disk.files, volume.mount_point)) {
      drives.push_back(volume.mount_point);
    }
  }
  return drives;
}

MarkerSearch::MarkerSearch(std::vector<std::string> drives, const platform::DiskAccess& disk)
    : drives_(std::move(drives)), disk_(disk), state_(drives_.size()) {}

bool MarkerSearch::read_next_marker(std::size_t i) {
  Drive& d = state_[i];
  if (d.done) return false;
  if (!d.walker) {
    platform::WalkOptions options;
    options.max_depth = kMarkerSearchDepth;
    options.stay_on_mount = true;
    d.walker = std::make_unique<platform::DirWalker>(*disk_.files, drives_[i], std::move(options));
  }
  // Folders and markers that cannot be read are passed over; so is a drive that is gone.
  while (const platform::WalkEvent* e = d.walker->next()) {
    // Depth 0 is the drive root itself, so a marker lying directly at a mount point is never
    // matched.
    if (e->type != platform::WalkEvent::Type::Entry || e->depth == 0) continue;
    if (e->entry->kind != platform::EntryKind::Regular || e->entry->name != kMarkerFileName) {
      continue;
    }
    if (auto text = read_marker_file(e->path)) {
      // The marker's folder, not the marker file, becomes the resolved root path.
      d.markers.push_back(Marker{fs::path(e->path).parent_path(), std::move(*text)});
      // Stops after each readable marker, so the walk resumes from here on the next call and the
      // cached list grows one entry at a time.
      return true;
    }
  }
  d.done = true;
  d.walker.reset();
  return false;
}

std::optional<fs::path> MarkerSearch::find(std::string_view uuid) {
  // Checks drives in list order and finishes one drive before starting the next. If two drives
  // hold the same uuid, the drive listed first wins.
  for (std::size_t i = 0; i < state_.size(); ++i) {
    for (const Marker& m : state_[i].markers) {
      if (m.text == uuid) return m.folder;
    }
    while (read_next_marker(i)) {
      const Marker& m = state_[i].markers.back();
      if (m.text == uuid) return m.folder;
    }
  }
  return std::nullopt;
}

const std::optional<std::string>& MarkerSearch::serial_of_drive(std::size_t index) {
  Drive& d = state_[index];
  // Memoized even when the lookup returns no serial, so each drive is asked at most once.
  if (!d.serial) d.serial = volume_serial_of(*disk_.volumes, drives_[index]);
  return *d.serial;
}

common::Result<ResolveOutcome> locate_library_root(db::Db& db, const db::LibraryRoot& root,
                                                   MarkerSearch& search) {
  if (root_folder_present(root, *search.disk().files)) {
    CORVANA_TRY(db::with_tx_touch_root(db, root.id));
    return ResolveOutcome{ResolveOutcome::Kind::Unchanged, {}};
  }

  if (auto hit = search.find(root.root_uuid)) {
    std::string path = hit->native();
    if (!common::is_valid_utf8(path)) {
      return common::fail("命中的库根路径含非法字符：" + common::to_valid_utf8(path));
    }
    const auto serial = volume_serial_of(*search.disk().volumes, path);
    CORVANA_TRY(db::with_tx_auto_relocate_root(db, root.id, path, serial));
    return ResolveOutcome{ResolveOutcome::Kind::Relocated, std::move(path)};
  }

  // A missing or empty stored serial skips the comparison; otherwise a drive whose lookup gave no
  // serial can never match.
  if (root.volume_serial && !root.volume_serial->empty()) {
    for (std::size_t i = 0; i < search.drives().size(); ++i) {
      if (search.serial_of_drive(i) == root.volume_serial) {
        return ResolveOutcome{ResolveOutcome::Kind::VolumeSerialCandidate, search.drives()[i]};
      }
    }
  }
  return ResolveOutcome{ResolveOutcome::Kind::NotFound, {}};
}

common::Result<std::vector<RootResolution>> resolve_library_roots(
    db::Db& db, const platform::DiskAccess& disk) {
  CORVANA_TRY_ASSIGN(const auto roots, db::with_conn_list_roots(db));
  MarkerSearch search(list_drive_roots(disk), disk);
  std::vector<RootResolution> out;
  out.reserve(roots.size());
  for (const db::LibraryRoot& root : roots) {
    CORVANA_TRY_ASSIGN(ResolveOutcome outcome, locate_library_root(db, root, search));
    // The row is read again so the result shows what the touch or relocate wrote; if the row is
    // gone, the listed row is kept.
    CORVANA_TRY_ASSIGN(auto after, db::with_conn_root_by_id(db, root.id));
    out.push_back(RootResolution{after ? std::move(*after) : root, std::move(outcome)});
  }
  return out;
}

}  // namespace corvana::scan
