// Handing work to the GTK main thread.
//
// post_to_main queues a closure on the default main context and returns at once, from any thread;
// closures run in the order they were posted, each on the main thread between other events. It is
// how command answers, events and late clean-ups reach the window, which only the main thread may
// touch.
#pragma once

#include <functional>

namespace corvana::shell {

void post_to_main(std::function<void()> work);

// Ends the process at once with `code`, after flushing standard output and standard error. No
// destructor runs, so no worker is torn down in the middle of its work.
[[noreturn]] void quit_now(int code);

}  // namespace corvana::shell
