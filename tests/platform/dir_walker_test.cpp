/*
 * Runs DirWalker over small temporary trees and over the real root, and checks event order, depth
 * limits, skipping, links, listing errors, folder loops, mount boundaries and open descriptors.
 * The walk helper pulls events with next() until it gets null, turns each path into a
 * slash-separated path relative to the start, and may call skip_children while an Entry event is
 * current. FaultyFileSystem takes the real file system's place where a test must see which folders
 * were listed, make one folder unlistable, or edit a listing through its tamper hook before the
 * walker reads it. Most checks compare sorted lists, because sibling order is not what these tests
 * are about.
 */
#include "platform/dir_walker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/faulty_file_system.hpp"
#include "support/temp_dir.hpp"

namespace corvana::platform {
namespace {

namespace fs = std::filesystem;

struct Seen {
  std::vector<std::string> entries;  // relative paths of Entry events, in order ("" for the start)
  std::vector<std::string> listed;   // relative paths of FolderListed events, in order
  std::vector<std::string> errors;   // messages of Error events
  std::map<std::string, int> depth;  // depth of each entry
};

// lexically_relative gives "." for the start itself, which becomes "" so the start has an empty
// key; for base /t/root and /t/root/a/b the result is "a/b".
std::string rel(const fs::path& base, const fs::path& p) {
  const auto r = p.lexically_relative(base).generic_string();
  return r == "." ? "" : r;
}

// skip names relative paths; skip_children is called while that path's Entry event is current,
// before next() is asked for another event.
Seen walk(const FileSystem& fs, const fs::path& start, WalkOptions options = {},
          const std::vector<std::string>& skip = {}) {
  Seen seen;
  DirWalker walker(fs, start, std::move(options));
  while (const WalkEvent* e = walker.next()) {
    const std::string r = rel(start, e->path);
    switch (e->type) {
      case WalkEvent::Type::Entry:
        seen.entries.push_back(r);
        seen.depth[r] = e->depth;
        // Only an Entry can be skipped; the walker is told before it goes on, so the folder's
        // contents can be left out.
        if (std::find(skip.begin(), skip.end(), r) != skip.end()) walker.skip_children();
        break;
      case WalkEvent::Type::FolderListed:
        seen.listed.push_back(r);
        break;
      case WalkEvent::Type::Error:
        seen.errors.push_back(common::error_to_string(e->error));
        break;
    }
  }
  return seen;
}

// Takes its argument by value and sorts the copy, so a recorded list can be compared with an
// expected list whatever the sibling order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// a/b/c/d.mkv, a/x.mkv, e.mkv
void make_tree(const testing::TempDir& dir) {
  // With the start at depth 0, the depths are a 1, a/b 2, a/b/c 3 and d.mkv 4; the depth-limit and
  // depth tests rely on these numbers.
  dir.write("root/a/b/c/d.mkv");
  dir.write("root/a/x.mkv");
  dir.write("root/e.mkv");
}

TEST(DirWalker, EachFolderComesBeforeItsContentsAndIsListedRightAfter) {
  testing::TempDir dir;
  make_tree(dir);
  const Seen s = walk(real_file_system(), dir / "root");
  EXPECT_EQ(sorted(s.entries),
            (std::vector<std::string>{"", "a", "a/b", "a/b/c", "a/b/c/d.mkv", "a/x.mkv", "e.mkv"}));
  EXPECT_EQ(s.entries.front(), "");
  // Every entry comes after its folder, and a folder's contents follow it without a gap for
  // anything outside it.
  for (std::size_t i = 1; i < s.entries.size(); ++i) {
    const fs::path p = s.entries[i];
    const std::string parent = p.parent_path().generic_string();
    const auto at = std::find(s.entries.begin(), s.entries.end(), parent);
    ASSERT_NE(at, s.entries.end());
    // Everything between the parent and this entry must lie inside the parent: for a/x.mkv nothing
    // outside "a/" may come between "a" and it, so e.mkv may not.
    for (auto it = at + 1; it != s.entries.begin() + static_cast<long>(i); ++it) {
      EXPECT_TRUE(parent.empty() || it->starts_with(parent + "/")) << *it << " inside " << parent;
    }
  }
  // Each of the four folders is listed once and no file is; the file at depth 4 confirms the depth
  // count.
  EXPECT_EQ(sorted(s.listed), (std::vector<std::string>{"", "a", "a/b", "a/b/c"}));
  EXPECT_EQ(s.depth.at("a/b/c/d.mkv"), 4);
  EXPECT_TRUE(s.errors.empty());
}

TEST(DirWalker, DepthLimitSeesEntriesAtTheLimitAndNothingDeeper) {
  testing::TempDir dir;
  make_tree(dir);
  // With a limit of 2, a/b at depth 2 is still reported but not listed, so a/b/c and d.mkv never
  // appear.
  const Seen s = walk(real_file_system(), dir / "root", WalkOptions{2, false, {}});
  EXPECT_EQ(sorted(s.entries), (std::vector<std::string>{"", "a", "a/b", "a/x.mkv", "e.mkv"}));
  EXPECT_EQ(sorted(s.listed), (std::vector<std::string>{"", "a"}));
  // A limit of 0 reports the start as an entry and lists nothing.
  const Seen only_start = walk(real_file_system(), dir / "root", WalkOptions{0, false, {}});
  EXPECT_EQ(only_start.entries, (std::vector<std::string>{""}));
  EXPECT_TRUE(only_start.listed.empty());
}

TEST(DirWalker, SkippedFolderIsNotListed) {
  testing::TempDir dir;
  make_tree(dir);
  testing::FaultyFileSystem faulty;
  // FaultyFileSystem records each folder it is asked to list in faulty.listed.
  const Seen s = walk(faulty, dir / "root", {}, {"a"});
  EXPECT_EQ(sorted(s.entries), (std::vector<std::string>{"", "a", "e.mkv"}));
  // A count of zero holds only if the walker lists a folder after its Entry event has been
  // handled, since skip_children is called from inside that event.
  EXPECT_EQ(std::count(faulty.listed.begin(), faulty.listed.end(), dir / "root/a"), 0);
}

TEST(DirWalker, LinksAreNotFollowedButALinkedStartIs) {
  testing::TempDir dir;
  make_tree(dir);
  // The link points at a folder inside the tree, so following it would report a second copy of a's
  // contents.
  fs::create_directory_symlink(dir / "root/a", dir / "root/link");
  const Seen s = walk(real_file_system(), dir / "root");
  // Exactly one entry starts with "link": the link itself, with nothing beneath it.
  EXPECT_EQ(std::count_if(s.entries.begin(), s.entries.end(),
                          [](const std::string& e) { return e.starts_with("link"); }),
            1);

  fs::create_directory_symlink(dir / "root", dir / "start");
  // A start that is itself a link is followed, so the walk gives the same relative entries as a
  // walk of root.
  const Seen linked = walk(real_file_system(), dir / "start");
  EXPECT_EQ(sorted(linked.entries), sorted(s.entries));
}

TEST(DirWalker, UnlistableFolderIsOneErrorAndTheWalkGoesOn) {
  testing::TempDir dir;
  make_tree(dir);
  testing::FaultyFileSystem faulty;
  // Listing a/b fails; a/b is still reported as an entry, and its contents are the only part
  // missing.
  faulty.unlistable.insert(dir / "root/a/b");
  const Seen s = walk(faulty, dir / "root");
  ASSERT_EQ(s.errors.size(), 1u);
  // The text carries the failing folder's full path and the system's message for the error.
  EXPECT_EQ(s.errors[0], "读取目录失败：" + (dir / "root/a/b").string() + ": Permission denied");
  // a/x.mkv and e.mkv are still reported, so the walk goes on past the failed folder.
  EXPECT_EQ(sorted(s.entries), (std::vector<std::string>{"", "a", "a/b", "a/x.mkv", "e.mkv"}));
}

TEST(DirWalker, UnreadableStartIsOneError) {
  testing::TempDir dir;
  // A start that does not exist yields no Entry, not even the empty start, and exactly one Error.
  const Seen s = walk(real_file_system(), dir / "gone");
  EXPECT_TRUE(s.entries.empty());
  ASSERT_EQ(s.errors.size(), 1u);
}

TEST(DirWalker, AFolderThatIsItsOwnAncestorIsNotEntered) {
  // What a bind mount of a folder inside itself looks like: same device and inode as an ancestor.
  testing::TempDir dir;
  make_tree(dir);
  testing::FaultyFileSystem faulty;
  // The tamper hook edits a listing after it is read and before the walker sees it.
  faulty.tamper = [&](const fs::path& folder, DirListing& listing) {
    if (folder != dir / "root/a/b") return;
    for (auto& e : listing.entries) {
      if (e.name == "c") {
        // Giving c the stat of a makes c look like the same folder as its ancestor a.
        auto a = real_file_system().stat(dir / "root/a", false);
        e.stat = *a;
      }
    }
  };
  const Seen s = walk(faulty, dir / "root");
  // c is reported but not entered, so d.mkv never appears, and the loop is no error.
  EXPECT_EQ(sorted(s.entries), (std::vector<std::string>{"", "a", "a/b", "a/b/c", "a/x.mkv",
                                                         "e.mkv"}));
  EXPECT_TRUE(s.errors.empty());
}

TEST(DirWalker, StayOnMountLeavesOtherMountsUnentered) {
  testing::TempDir dir;
  make_tree(dir);
  testing::FaultyFileSystem faulty;
  faulty.tamper = [&](const fs::path& folder, DirListing& listing) {
    if (folder != dir / "root") return;
    for (auto& e : listing.entries) {
      // Only a, in the start's own listing, is marked as a mount root; e.stat is checked because
      // an entry may carry no stat.
      if (e.name == "a" && e.stat) e.stat->mount_root = true;
    }
  };
  // The second field is set to stay on the start's mount: a is reported but not entered.
  const Seen s = walk(faulty, dir / "root", WalkOptions{std::nullopt, true, {}});
  EXPECT_EQ(sorted(s.entries), (std::vector<std::string>{"", "a", "e.mkv"}));
  const Seen crossing = walk(faulty, dir / "root", WalkOptions{std::nullopt, false, {}});
  // With that field false, a is entered and all 7 entries of the tree appear.
  EXPECT_EQ(crossing.entries.size(), 7u);
}

TEST(DirWalker, RealMountsAreNotCrossed) {
  // /proc is a mount of its own on every Linux system.
  const Seen s = walk(real_file_system(), "/", WalkOptions{2, true, {}});
  // proc is reported at depth 1, but nothing below it is.
  EXPECT_NE(std::find(s.entries.begin(), s.entries.end(), "proc"), s.entries.end());
  EXPECT_EQ(std::count_if(s.entries.begin(), s.entries.end(),
                          [](const std::string& e) { return e.starts_with("proc/"); }),
            0);
}

TEST(DirWalker, HoldsNoFolderHandleBetweenEvents) {
  testing::TempDir dir;
  fs::path deep = dir / "root";
  // Thirty nested folders below root, so that a walker keeping one handle per open level would
  // show up in the count.
  for (int i = 0; i < 30; ++i) deep /= "d" + std::to_string(i);
  fs::create_directories(deep);
  // write takes a path relative to the temporary folder, hence lexically_relative.
  dir.write(deep.lexically_relative(dir.path()) / "x.mkv");

  auto open_handles = [] {
    // The iterator opens a descriptor of its own while it counts; that happens for the count
    // before the walk too, so it cancels out.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = open_handles();
  DirWalker walker(real_file_system(), dir / "root", {});
  int events = 0;
  while (walker.next() != nullptr) {
    ++events;
    // The count is taken between events, after each next() has returned.
    EXPECT_EQ(open_handles(), before);
  }
  EXPECT_EQ(events, 2 * 31 + 1);  // 31 folders, each an entry and a listing, and the file
}

}  // namespace
}  // namespace corvana::platform
