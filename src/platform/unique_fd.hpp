// An owned file descriptor: closed when its owner goes away, handed on by moving.
//
// The process runner's pipes, the small-file reads and writes and the probe's open media file all
// hold their descriptors this way, so that every early return closes what was opened. A writer
// that must know whether its data reached the disk calls close_now() and checks its answer.
#pragma once

#include <string_view>
#include <utility>

namespace corvana::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  // The descriptor, or -1 when none is held.
  int get() const { return fd_; }
  // Closes the descriptor, if any; an error of close is dropped.
  void reset();
  // Closes the descriptor and answers the errno of close, 0 on success.
  int close_now();

 private:
  int fd_ = -1;  // -1 when none is held
};

// Writes all of `content` to `fd`, resuming after interrupted or short writes; answers 0, or the
// errno of the write that failed.
int write_all(int fd, std::string_view content);

}  // namespace corvana::platform
