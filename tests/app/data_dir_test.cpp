// Where the data folder lands: beside the executable, or in the user's data folder.
#include "app/data_dir.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace corvana::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Returns the permission bits of `p`. A failed stat records a test failure and returns 0.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Builds the resolver's inputs. The account lookup is a lambda returning the captured value, so
// the password-database step is simulated; with no account given, it returns nullopt.
DataDirInputs inputs(fs::path exe, std::optional<std::string> xdg, std::optional<std::string> home,
                     std::optional<std::string> account = std::nullopt) {
  return DataDirInputs{std::move(exe), std::move(xdg), std::move(home),
                       [account] { return account; }};
}

// The temp folder is writable and is not a system install, so the portable data folder is made
// beside the executable with mode 0700.
TEST(DataDir, BesideAWritableExecutableTheDataFolderIsMadeThereAndTheProbeIsGone) {
  TempDir t;
  const fs::path exe = t / "app";
  fs::create_directories(exe);
  const auto dir = resolve_data_dir_from(inputs(exe, (t / "xdg").string(), std::nullopt));
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_EQ(*dir, exe / "data");
  EXPECT_TRUE(fs::is_directory(exe / "data"));
  EXPECT_EQ(mode_of(exe / "data"), 0700u);
  // The .write_test probe used to try writing is removed afterwards.
  EXPECT_FALSE(fs::exists(exe / "data" / ".write_test"));
  // The XDG folder is never created when the portable location works.
  EXPECT_FALSE(fs::exists(t / "xdg"));
}

TEST(DataDir, FallsBackToTheUsersDataFolder) {
  struct Case {
    std::string what;
    bool data_is_file;                    // a file named "data" beside the executable
    std::string exe;                      // below the temp folder, or absolute
    std::optional<std::string> xdg;       // relative to the temp folder, or as given when absolute
    std::optional<std::string> home;      // relative to the temp folder
    std::optional<std::string> account;   // relative to the temp folder
    std::string expected;                 // relative to the temp folder
  };
  // The fallback order the cases trace: an absolute XDG_DATA_HOME, then HOME/.local/share, then
  // the account's home. A relative or empty value is skipped like an unset one.
  const Case cases[] = {
      {"a file named data", true, "app", "xdg", "home", std::nullopt, "xdg/Corvana/data"},
      {"a system install never writes beside itself", false, "/usr/lib/corvana", "xdg", "home",
       std::nullopt, "xdg/Corvana/data"},
      {"/opt too", false, "/opt/corvana/bin", "xdg", std::nullopt, std::nullopt,
       "xdg/Corvana/data"},
      {"no XDG_DATA_HOME: HOME/.local/share", false, "/snap/corvana", std::nullopt, "home",
       std::nullopt, "home/.local/share/Corvana/data"},
      {"a relative XDG_DATA_HOME is ignored", false, "/lib64/x", "relative/xdg", "home",
       std::nullopt, "home/.local/share/Corvana/data"},
      {"no HOME: the password database", false, "/sbin", std::nullopt, std::nullopt, "account",
       "account/.local/share/Corvana/data"},
      {"an empty HOME counts as unset", false, "/bin", "", "", "account",
       "account/.local/share/Corvana/data"},
  };
  for (const auto& c : cases) {
    TempDir t;
    // Maps names to paths under the temp folder, but passes nullopt, empty strings and "relative…"
    // values through unchanged. For example, "relative/xdg" reaches the resolver still relative,
    // so it is ignored.
    const auto under = [&](const std::optional<std::string>& rel) -> std::optional<std::string> {
      if (!rel || rel->empty() || rel->starts_with("relative")) return rel;
      return (t / *rel).string();
    };
    // Absolute executable folders such as /usr/lib/corvana are never created. The test relies on
    // the resolver recognising them as system installs without writing there.
    const fs::path exe = c.exe.starts_with("/") ? fs::path(c.exe) : t / c.exe;
    // Only the first case sets this: a file at temp/app/data blocks the portable folder.
    if (c.data_is_file) t.write(fs::path(c.exe) / "data", "not a folder");
    const auto dir = resolve_data_dir_from(inputs(exe, under(c.xdg), under(c.home), under(c.account)));
    ASSERT_TRUE(dir) << c.what << ": " << dir.error().message();
    EXPECT_EQ(*dir, t / c.expected) << c.what;
    EXPECT_TRUE(fs::is_directory(*dir)) << c.what;
    EXPECT_EQ(mode_of(*dir), 0700u) << c.what;
    // Both the data folder and its Corvana parent are created with mode 0700.
    EXPECT_EQ(mode_of(dir->parent_path()), 0700u) << c.what;
  }
}

// An existing fallback folder keeps its 0755 mode and its contents. The resolver neither changes
// its permissions nor empties it.
TEST(DataDir, AnExistingFallbackFolderIsReusedAsItIs) {
  TempDir t;
  const fs::path dir = t / "xdg" / "Corvana" / "data";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms(0755));
  t.write("xdg/Corvana/data/config.json", "{}");
  const auto got = resolve_data_dir_from(inputs("/usr/bin", (t / "xdg").string(), std::nullopt));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, dir);
  EXPECT_EQ(mode_of(dir), 0755u);
  EXPECT_TRUE(fs::exists(dir / "config.json"));
}

TEST(DataDir, FailuresNameWhatWasMissing) {
  TempDir t;
  // /usr/bin is a system install, and no XDG, HOME or account value is given, so no location is
  // left.
  const auto none = resolve_data_dir_from(inputs("/usr/bin", std::nullopt, std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(common::error_to_string(none.error()),
            "便携目录不可写，且无法读取 $XDG_DATA_HOME 或 $HOME 以确定 fallback 位置");

  t.write("blocker", "a file where a folder should be");
  // XDG_DATA_HOME points at a file, so creating Corvana/data under it fails.
  const auto blocked = resolve_data_dir_from(inputs("/usr/bin", (t / "blocker").string(), std::nullopt));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(),
            "创建 fallback 数据目录失败：" + (t / "blocker" / "Corvana" / "data").string());
  // The chain holds the outer message plus one underlying cause.
  EXPECT_EQ(blocked.error().chain().size(), 2u);

  DataDirInputs no_exe = inputs("/x", std::nullopt, std::nullopt);
  // When the executable's folder could not be found, that error is passed out unchanged.
  no_exe.exe_folder = std::unexpected(common::Error("可执行文件路径缺少父目录"));
  const auto unknown = resolve_data_dir_from(no_exe);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(common::error_to_string(unknown.error()), "可执行文件路径缺少父目录");
}

TEST(DataDir, SystemInstallFoldersAreRecognisedByTheirFirstComponent) {
  // Matching uses only the first path component, so a subfolder of each listed root is also a
  // system install.
  for (const char* p : {"/usr/bin", "/bin", "/sbin", "/lib", "/lib64/corvana", "/opt/x", "/snap/x/1"}) {
    EXPECT_TRUE(is_system_install(p)) << p;
  }
  // "/usrlocal" only shares a prefix, "/tmp/opt" has opt later in the path, "/" has no component,
  // and a relative path has no root, so none of these match.
  for (const char* p : {"/home/u/apps/corvana", "/usrlocal", "/", "/tmp/opt", "relative/usr"}) {
    EXPECT_FALSE(is_system_install(p)) << p;
  }
}

}  // namespace
}  // namespace corvana::app
