// A stand-in for a program the system starts and forgets (a player, a file manager): a /bin/sh
// script that, each time it runs, records its arguments and the descriptors it was given into a
// folder of its own, so a test can read exactly how it was started.
//
// Each start leaves "argv-<pid>" (every argument, $0 first, each ended by a NUL byte) and
// "fds-<pid>" (one line "<fd> <target>" per open descriptor of the script's shell). Both are
// written under a temporary name and renamed, the argument file last, so a record that can be
// seen is complete.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvana::testing {

// The limit for anything that is not itself under test.
inline constexpr std::chrono::seconds kPatience{30};

// Polls `done` until it answers true or kPatience has passed; answers its last answer.
template <class F>
bool eventually(F&& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class RecordingProgram {
 public:
  // One start of the program.
  struct Start {
    int pid = 0;                    // the script's process id
    std::vector<std::string> argv;  // $0 and every argument, unchanged
    std::vector<std::string> fds;   // "<fd> <target>" per descriptor it had open
  };

  // Writes the script to `script` (mode 0755) recording into `records`.
  RecordingProgram(std::filesystem::path script, std::filesystem::path records)
      : script_(std::move(script)), records_(std::move(records)) {
    std::filesystem::create_directories(records_);
    std::filesystem::create_directories(script_.parent_path());
    const std::string r = records_.string();
    std::ofstream(script_, std::ios::binary)
        << "#!/bin/sh\n"
        << "r='" << r << "'\n"
        // Read before any redirection of the shell's own, which would show in its descriptors;
        // the programs by their paths, as PATH may be empty.
        << "fds=$(/usr/bin/find /proc/$$/fd -mindepth 1 -maxdepth 1 -printf '%f %l\\n')\n"
        << "printf '%s\\n' \"$fds\" > \"$r/.fds-$$\"\n"
        << "printf '%s\\0' \"$0\" \"$@\" > \"$r/.argv-$$\"\n"
        << "/usr/bin/mv \"$r/.fds-$$\" \"$r/fds-$$\"\n"
        << "/usr/bin/mv \"$r/.argv-$$\" \"$r/argv-$$\"\n";
    ::chmod(script_.c_str(), 0755);
  }

  const std::filesystem::path& path() const { return script_; }

  // Forgets every start recorded so far.
  void clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(records_)) {
      std::filesystem::remove(entry.path());
    }
  }

  // Waits (kPatience at most) for a start to be recorded, removes its record and answers it.
  std::optional<Start> wait_for_start() const {
    std::optional<std::filesystem::path> found;
    eventually([&] {
      for (const auto& entry : std::filesystem::directory_iterator(records_)) {
        if (entry.path().filename().string().starts_with("argv-")) {
          found = entry.path();
          return true;
        }
      }
      return false;
    });
    if (!found) return std::nullopt;
    Start start;
    const std::string pid = found->filename().string().substr(5);
    start.pid = std::stoi(pid);
    std::string current;
    for (char c : read_file(*found)) {
      if (c == '\0') {
        start.argv.push_back(std::move(current));
        current.clear();
      } else {
        current.push_back(c);
      }
    }
    const auto fds_file = records_ / ("fds-" + pid);
    std::istringstream fds(read_file(fds_file));
    for (std::string line; std::getline(fds, line);) start.fds.push_back(line);
    std::filesystem::remove(*found);
    std::filesystem::remove(fds_file);
    return start;
  }

 private:
  std::filesystem::path script_;   // the program's path
  std::filesystem::path records_;  // where its starts are recorded
};

// The ids of this process's children that have ended but were never waited for.
inline std::vector<int> zombie_children() {
  std::vector<int> zombies;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid …": comm may hold blanks and parentheses, so read after the last ')'.
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    std::string ppid;
    rest >> state >> ppid;
    if (state == "Z" && ppid == self) zombies.push_back(std::stoi(name));
  }
  return zombies;
}

}  // namespace corvana::testing
