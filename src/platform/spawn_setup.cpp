/*
 * Fills posix_spawn attributes with a clean signal state and builds the null-terminated argument
 * vector that posix_spawn takes.
 */
#include "platform/spawn_setup.hpp"

#include <signal.h>

namespace corvana::platform {

int set_clean_signals(posix_spawnattr_t& attr, short extra_flags) {
  sigset_t none;
  sigset_t pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  // Each step runs only if the one before it succeeded, so the answer is the first error number.
  int rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &pipe_only);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(
        &attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
  }
  return rc;
}

ArgumentVector::ArgumentVector(const std::filesystem::path& program,
                               const std::vector<std::string>& args) {
  texts_.reserve(args.size() + 1);
  texts_.push_back(program.string());
  texts_.insert(texts_.end(), args.begin(), args.end());
  pointers_.reserve(texts_.size() + 1);
  // Pointers are taken only once texts_ is complete, and copying is deleted, because any change to
  // texts_ could move the characters they point into.
  for (auto& t : texts_) pointers_.push_back(t.data());
  pointers_.push_back(nullptr);
}

}  // namespace corvana::platform
