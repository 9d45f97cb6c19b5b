// Starting a program that outlives the call: the video player.
//
// launch_detached starts `program` (a path; no PATH lookup, no shell) with exactly the argument
// list it is given, and returns as soon as the child exists. The child gets /dev/null for its
// three standard streams and no other descriptor of ours (every one from 3 up is closed in the
// child: not all of ours are close-on-exec), a signal mask and SIGPIPE disposition of its own, and
// a session of its own, so it neither shares our terminal's signals nor dies with us.
//
// Nobody waits for the player's end, yet it must never stay a zombie: one small thread per launch
// waits for that pid alone. It never waits for any other child (the process runner collects the
// status of its own children) and SIGCHLD keeps its default.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace corvana::platform {

// Starts `program` with argv [program, args…]. The error is the system's text of why the child
// could not be started (the program missing, not executable, not a format the kernel runs).
common::Status launch_detached(const std::filesystem::path& program,
                               const std::vector<std::string>& args);

}  // namespace corvana::platform
