// A session bus of the tests' own: a dbus-daemon started from a configuration in the desktop
// sandbox's folder, with no service files (nothing is ever started on demand) and a policy that
// lets any connection own any name. DBUS_SESSION_BUS_ADDRESS points at it from the first call of
// private_session_bus() until the process ends, when the daemon is stopped.
//
// GIO's shared session connection ends the whole process when its bus goes away; the bus takes
// that connection at its start and keeps it with that behaviour turned off, so stopping the
// daemon at the end never takes a test down.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/desktop_sandbox.hpp"

extern char** environ;

namespace corvana::testing {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const auto& sandbox = desktop_sandbox();
    const auto config = sandbox.path() / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:path="
                          << (sandbox.path() / "bus").string()
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    address_ = start_daemon(config);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    GError* error = nullptr;
    shared_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!shared_) throw std::runtime_error(std::string("session bus: ") + error->message);
    g_dbus_connection_set_exit_on_close(shared_, FALSE);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(out_);
    g_object_unref(shared_);
  }

  // The bus's address, as DBUS_SESSION_BUS_ADDRESS holds it.
  const std::string& address() const { return address_; }

 private:
  // Starts the daemon and answers the address it prints once it listens.
  std::string start_daemon(const std::filesystem::path& config) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string config_arg = "--config-file=" + config.string();
    const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1",
                          nullptr};
    const int rc = ::posix_spawn(&pid_, "/usr/bin/dbus-daemon", &actions, nullptr,
                                 const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("dbus-daemon could not be started");
    std::string address;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (address.empty() || address.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        throw std::runtime_error("dbus-daemon printed no address");
      }
      char c;
      if (::read(out_, &c, 1) != 1) throw std::runtime_error("dbus-daemon ended early");
      address.push_back(c);
    }
    address.pop_back();
    return address;
  }

  pid_t pid_ = -1;                      // the daemon
  int out_ = -1;                        // our end of its standard output
  std::string address_;                 // see address()
  GDBusConnection* shared_ = nullptr;   // GIO's shared connection, held until the end
};

// The bus of this process, started at the first call (after the desktop sandbox).
inline PrivateSessionBus& private_session_bus() {
  static PrivateSessionBus bus;
  return bus;
}

}  // namespace corvana::testing
