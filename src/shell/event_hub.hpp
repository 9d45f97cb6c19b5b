// Events from the program to the page.
//
// Any thread may post an event (post): it is queued under a short lock and the call returns at
// once; the first event of an empty queue calls `wake`, which the shell points at the main loop.
// An event whose name is one of `newest_only` replaces the queued one of its name, if any: its
// payload holds all the page keeps of the older one (a scan's progress carries the whole count so
// far), so a page that falls behind a fast scan catches up with one event, not thousands.
// On the main thread take_script takes everything queued and builds one script that delivers the
// events in the order they were posted, skipping events the page does not listen to. The page
// runs one such script at a time: until the shell reports the page done with it (script_done),
// take_script leaves the queue alone and events gather there, unless the shell must deliver at
// once (before it answers a call of the page, so that the events sent before the answer reach the
// page first).
// The page registers and removes its listeners on the main thread (listen, unlisten); a page that
// loads anew starts with none (forget_listeners), so events sent before it listens are dropped.
//
// The script is built only from the JSON writer's output: the event name and the payload's JSON
// text travel as JSON strings (the page parses the payload), with U+2028 and U+2029 escaped, so
// no payload can end the string or the script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/string_hash.hpp"

namespace corvana::shell {

// When take_script may take the queue.
enum class Delivery {
  kWhenPageIsFree,  // not while the page still runs the previous script
  kNow,             // even then (a call's answer follows)
};

class EventHub {
 public:
  // `wake` runs on the posting thread, once per batch, when the queue stops being empty; it must
  // not block (the shell queues a call of take_script on the main loop). Of the events named in
  // `newest_only`, only the newest queued one of each name is delivered.
  explicit EventHub(std::function<void()> wake, std::span<const std::string_view> newest_only = {});

  // Any thread.
  void post(std::string_view name, std::string payload_json);

  // Main thread: a new listener of `event`; answers its id (never 0).
  std::uint64_t listen(std::string event);
  // Main thread: removes the listener `id` of `event`; unknown ids are ignored.
  void unlisten(std::string_view event, std::uint64_t id);
  // Main thread: the page is gone or loads again; every listener goes and queued events with them,
  // and no script of the old page is waited for any more.
  void forget_listeners();

  // Main thread: the script that delivers every queued event someone listens to, or nothing when
  // there is none or when the page still runs an earlier script and `when` is kWhenPageIsFree
  // (the queue then stays as it is). Once a script is answered the queue is empty, and the page
  // counts as running it until script_done.
  std::optional<std::string> take_script(Delivery when = Delivery::kWhenPageIsFree);
  // Main thread: the page is done with one script take_script answered (it ran, or could not).
  void script_done();

 private:
  struct Queued {
    std::string name;         // e.g. "scan://progress"
    std::string payload;      // one JSON value
    bool replaced = false;    // a newer event of a newest-only name came after it
  };

  std::function<void()> wake_;
  std::mutex mutex_;              // guards queue_ and newest_
  std::vector<Queued> queue_;     // posted, not yet taken, oldest first
  // Newest-only names → the position in queue_ of the newest queued event of that name (none:
  // not queued).
  std::unordered_map<std::string, std::optional<std::size_t>, common::StringHash, std::equal_to<>>
      newest_;
  std::map<std::uint64_t, std::string, std::less<>> listeners_;  // main thread only: id → event
  std::uint64_t next_id_ = 1;     // main thread only
  int scripts_running_ = 0;       // main thread only: answered by take_script, not yet done
};

// `json` with the line and paragraph separators (U+2028, U+2029) escaped, which JSON allows raw
// but older script parsers end a line at.
std::string escape_line_separators(std::string json);

}  // namespace corvana::shell
