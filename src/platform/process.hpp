// Starting a program and waiting for it: the runner behind MediaInfo and rclone.
//
// A child gets exactly the argument list it is given (posix_spawn, never a shell), standard input
// from /dev/null, and one pipe for each of standard output and standard error. Both pipes are read
// together (poll) until both close, so a child that fills one of them while we wait on the other
// cannot stall; then the child is reaped. Every descriptor of this process but 0-2 is closed in
// the child before it starts, whether close-on-exec or not (libraries such as libcurl leave their
// sockets open across exec), so a child inherits nothing of ours but its three standard streams.
//
// Two ways to take the output: run_captured keeps both streams whole, within the limits it is
// given; run_by_lines hands every line of either stream to a callback as soon as it is complete,
// while the child runs, and sets no limit (a transfer may take hours). Both answer once the child
// has ended; an error means the child could not be started or waited for (a child that ran and
// failed is a success here, with its ExitStatus). A child that passes a limit is killed (SIGKILL)
// and reaped before run_captured answers, and the answer says which limit it passed.
//
// find_program looks a bare program name up in a PATH-style folder list.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace corvana::platform {

// How a child process ended.
struct ExitStatus {
  enum class Kind {
    Exited,    // it called exit (or returned from main)
    Signaled,  // a signal ended it
  };
  Kind kind = Kind::Exited;  // see Kind
  int code = 0;              // the exit code, or the number of the signal that ended it

  bool success() const { return kind == Kind::Exited && code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// "exit code: N" (see exit_code_text) or "signal: N".
std::string exit_status_text(const ExitStatus& status);

// "exit code: " and the code in decimal, or in lower-case hexadecimal after "0x" when its highest
// bit is set (3221225781 reads "exit code: 0xc0000135").
std::string exit_code_text(std::uint32_t code);

// How far a captured child may go; an absent limit is no limit.
struct RunLimits {
  std::optional<std::chrono::milliseconds> time;  // from its start until it has ended
  std::optional<std::size_t> output_bytes;        // both streams together; this many is still kept
};

// The limit a killed child passed.
enum class LimitPassed { None, Time, Output };

// Both output streams of a finished child, as raw bytes.
struct ProcessOutput {
  ExitStatus status;                      // how the child ended
  std::string out;                        // what it wrote to standard output (up to a kill)
  std::string err;                        // what it wrote to standard error (up to a kill)
  LimitPassed limit = LimitPassed::None;  // the limit it passed, when it was killed for one
};

enum class OutputStream { Stdout, Stderr };

// Receives one line without its line feed (nor a carriage return before it), as raw bytes.
using LineHandler = std::function<void(OutputStream stream, std::string_view line)>;

// Runs `program` (a path; no PATH lookup) with `args` and keeps both output streams whole, killing
// the child once it passes one of `limits`.
common::Result<ProcessOutput> run_captured(const std::filesystem::path& program,
                                           const std::vector<std::string>& args,
                                           const RunLimits& limits = {});

// Runs `program` with `args` and calls `on_line` for every line of either stream while the child
// runs, in the order each stream wrote them; a last line without a line feed is delivered at its
// end. Lines of one stream keep their order; the two streams interleave as the data arrives.
// When `started` is given it tells an error apart: true once the child was started (its output
// could not be read or it could not be waited for), false when it never ran.
common::Result<ExitStatus> run_by_lines(const std::filesystem::path& program,
                                        const std::vector<std::string>& args,
                                        const LineHandler& on_line, bool* started = nullptr);

// The absolute path of the first executable regular file `name` in the ":"-separated folders of
// `folders` (an empty entry is the current folder), or nothing. A name holding "/" is not looked up;
// an empty `folders` (PATH unset or empty) names no folder at all, not the current one.
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view folders);

// find_program over $PATH.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

}  // namespace corvana::platform
