// The parts of starting a child that every start shares: posix_spawn's file actions and
// attributes owned for one start, a clean signal state for the child, and the argument vector
// [program, args…] in the form posix_spawn takes.
#pragma once

#include <spawn.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvana::platform {

// posix_spawn's file actions and attributes, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;  // what the child does with its descriptors before exec
  posix_spawnattr_t attr;              // the child's signal state, session and so on
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Makes the child start with no blocked signals and SIGPIPE at its default, whatever this process
// set for itself, plus the posix_spawn `extra_flags`. Answers 0 or the error number.
int set_clean_signals(posix_spawnattr_t& attr, short extra_flags = 0);

// [program, args…] with the terminating null pointer, owning its texts.
class ArgumentVector {
 public:
  ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& args);
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  // The program's path as given.
  const char* program() const { return texts_.front().c_str(); }
  char* const* argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;  // the program, then every argument
  std::vector<char*> pointers_;     // into texts_, then nullptr
};

}  // namespace corvana::platform
