// The file manager's two calls against a private session bus: a stub file-manager service that
// records what it is asked to show, and the sandbox's folder application for the fallback.
#include "platform/file_manager.hpp"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop_sandbox.hpp"
#include "support/private_session_bus.hpp"
#include "support/temp_dir.hpp"

namespace corvana::platform {
namespace {

using testing::TempDir;

// Describes a single interface with the ShowItems method, taking an array of URI strings and a
// startup id; serve registers interfaces[0], so this interface has to stay the first.
constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='org.freedesktop.FileManager1'>"
    "    <method name='ShowItems'>"
    "      <arg type='as' name='URIs' direction='in'/>"
    "      <arg type='s' name='StartupId' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// The freedesktop file-manager service, owning its name on the private bus while it lives. Its
// calls are served on a thread of its own; ShowItems answers only after recording, so a caller
// that got the answer finds its URIs recorded.
class FileManagerStub {
 public:
  // The future is taken before the thread starts; the constructor blocks until serve reports
  // either an empty string, meaning the name is owned and calls are served, or a failure text.
  explicit FileManagerStub(std::string address) : address_(std::move(address)) {
    auto started = ready_.get_future();
    thread_ = std::thread([this] { serve(ready_); });
    const std::string failure = started.get();
    if (!failure.empty()) {
      // After a failure serve has already cleaned up and returned, so join ends at once, and the
      // exception reaches the test.
      thread_.join();
      throw std::runtime_error(failure);
    }
  }
  // The service thread holds this pointer, so the object must not be copied.
  FileManagerStub(const FileManagerStub&) = delete;
  FileManagerStub& operator=(const FileManagerStub&) = delete;
  // Returns once the name is released, so a later call can no longer reach this service.
  ~FileManagerStub() {
    // loop_ was stored by serve before it set the promise the constructor waited on, so it is set
    // here; quitting the loop lets serve release the name and close the bus, and join waits for
    // that.
    g_main_loop_quit(loop_);
    thread_.join();
  }

  std::vector<std::vector<std::string>> calls() {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, since the service thread may append at any time.
    return calls_;
  }

 private:
  // The method-call handler of the vtable; self is the stub passed at registration.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* stub = static_cast<FileManagerStub*>(self);
    if (g_strcmp0(method, "ShowItems") == 0) {
      const gchar** uris = nullptr;
      const gchar* startup = nullptr;
      // "^a&s" gives a newly allocated array whose strings point into parameters, so only the
      // array is freed below.
      g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
      std::vector<std::string> call;
      // uris is checked for null before the strings are read.
      for (auto** u = uris; u && *u; ++u) call.emplace_back(*u);
      g_free(uris);
      std::lock_guard lock(stub->mutex_);
      stub->calls_.push_back(std::move(call));
    }
    // Any other method gets an empty reply too, so no caller is left waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Runs on the service thread with a fresh main context pushed as the thread default, so the
  // connection's calls are dispatched by this thread's loop; each setup step runs only if the step
  // before it succeeded, and error keeps the first failure.
  void serve(std::promise<std::string>& ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GError* error = nullptr;
    // As a message-bus connection it registers with the bus daemon, so it can request a well-known
    // name.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kIntrospection, &error) : nullptr;
    // Static so the table outlives the registration, which keeps a pointer to it.
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    const guint object = node ? g_dbus_connection_register_object(
                                    bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                    &vtable, this, nullptr, &error)
                              : 0;
    // Asks the bus daemon for the file-manager name only once the object is registered.
    GVariant* owned =
        object ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "RequestName",
                                             g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                             G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                                             nullptr, &error)
               : nullptr;
    guint32 answer = 0;
    if (owned) {
      g_variant_get(owned, "(u)", &answer);
      g_variant_unref(owned);
    }
    // 1 is the answer that makes this connection the owner; any other answer, or a failed call, is
    // reported as a failure.
    if (answer == 1) {
      // The promise is set before the loop runs, so the constructor returns with the name owned
      // and calls already being served.
      ready.set_value({});
      g_main_loop_run(loop_);
      // Runs after the destructor quits the loop, so the name is given up before join returns.
      GVariant* released = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
          g_variant_new("(s)", "org.freedesktop.FileManager1"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr);
      if (released) g_variant_unref(released);
    } else {
      // The message is copied into the string here, before the error is freed below.
      ready.set_value(error ? error->message : "the name is owned already");
    }
    if (error) g_error_free(error);
    // Teardown runs in reverse order of setup; the context is popped before its last reference is
    // dropped.
    if (object) g_dbus_connection_unregister_object(bus, object);
    if (node) g_dbus_node_info_unref(node);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string address_;                              // the private bus
  std::promise<std::string> ready_;                  // empty once serving, else why not
  GMainLoop* loop_ = nullptr;                        // the service thread's loop
  std::thread thread_;                               // serves the calls
  std::mutex mutex_;                                 // guards calls_
  std::vector<std::vector<std::string>> calls_;      // the URIs of each ShowItems call
};

TEST(RevealInFileManager, AsksTheFileManagerServiceWithTheItemsUri) {
  auto& bus = testing::private_session_bus();
  // The folder application is cleared, so any start it records during this test would show here.
  const auto& folders = testing::desktop_sandbox().folder_app();
  folders.clear();
  FileManagerStub stub(bus.address());

  const struct {
    std::string path;
    std::string uri;
  } cases[] = {
      {"/media/disk/Heat (1995)/Heat.mkv", "file:///media/disk/Heat%20(1995)/Heat.mkv"},
      {"/m/电影/#1 100%.mkv", "file:///m/%E7%94%B5%E5%BD%B1/%231%20100%25.mkv"},
      {"/m/bad\xff.mkv", "file:///m/bad%FF.mkv"},
      {"/m/BDMV-unit", "file:///m/BDMV-unit"},
  };
  for (const auto& c : cases) {
    const auto r = reveal_in_file_manager(c.path);
    ASSERT_TRUE(r) << common::error_to_string(r.error());
  }
  // One ShowItems call per path, carrying one URI each, in the order the paths were revealed.
  std::vector<std::vector<std::string>> expected;
  for (const auto& c : cases) expected.push_back({c.uri});
  EXPECT_EQ(stub.calls(), expected);
}

TEST(RevealInFileManager, WithoutTheServiceOpensTheParentFolderNeverTheItem) {
  testing::private_session_bus();
  const auto& folders = testing::desktop_sandbox().folder_app();
  const struct {
    std::string path;
    std::string folder;
  } cases[] = {
      {"/media/disk/Heat (1995)/Heat.mkv", "/media/disk/Heat (1995)"},
      {"/media/disk/BDMV-unit/", "/media/disk"},
      {"/heat.mkv", "/"},
  };
  for (const auto& c : cases) {
    folders.clear();
    const auto r = reveal_in_file_manager(c.path);
    ASSERT_TRUE(r) << common::error_to_string(r.error());
    const auto start = folders.wait_for_start();
    ASSERT_TRUE(start) << c.path;
    // argv holds the folder application's own path, then the parent folder and nothing else.
    EXPECT_EQ(start->argv, (std::vector<std::string>{folders.path().string(), c.folder}));
  }
}

TEST(RevealInFileManager, WithoutAnyBusOpensTheParentFolder) {
  const auto& sandbox = testing::desktop_sandbox();
  const auto& folders = sandbox.folder_app();
  folders.clear();
  // Each call reads the address anew; this one names a socket nobody listens on.
  const std::string before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (sandbox.path() / "no-bus").string()).c_str(), 1);
  const auto r = reveal_in_file_manager("/m/a.mkv");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
  ASSERT_TRUE(r) << common::error_to_string(r.error());
  const auto start = folders.wait_for_start();
  ASSERT_TRUE(start);
  // Without any bus the parent of /m/a.mkv is still opened.
  EXPECT_EQ(start->argv, (std::vector<std::string>{folders.path().string(), "/m"}));
}

TEST(OpenDirectory, OpensOnlyAFolderWithTheFolderApplication) {
  const auto& folders = testing::desktop_sandbox().folder_app();
  folders.clear();
  TempDir dir;
  const auto unit = dir / "Film (2001)/BDMV-unit";
  std::filesystem::create_directories(unit);
  const auto file = dir.write("Film (2001)/film.mkv");

  ASSERT_TRUE(open_directory(unit));
  const auto start = folders.wait_for_start();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->argv, (std::vector<std::string>{folders.path().string(), unit.string()}));
  // Each entry names a descriptor number, a space and what the descriptor points at; the three
  // standard streams of the started application must point at /dev/null.
  for (const auto& fd : start->fds) {
    if (fd.starts_with("0 ") || fd.starts_with("1 ") || fd.starts_with("2 ")) {
      EXPECT_EQ(fd.substr(2), "/dev/null");
    }
  }

  const struct {
    std::filesystem::path path;
    std::string error;
  } refused[] = {
      {file, "不是文件夹：" + file.string()},
      {dir / "missing", "不是文件夹：" + (dir / "missing").string()},
      {"relative/dir", "路径必须为绝对路径，收到相对路径：relative/dir"},
  };
  for (const auto& c : refused) {
    const auto r = open_directory(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(common::error_to_string(r.error()), c.error);
  }
  // reveal_in_file_manager refuses a relative path with the same wording as open_directory.
  EXPECT_EQ(common::error_to_string(reveal_in_file_manager("a.mkv").error()),
            "路径必须为绝对路径，收到相对路径：a.mkv");
}

}  // namespace
}  // namespace corvana::platform
