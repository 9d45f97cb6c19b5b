// Events from the program to the page.
//
// Any thread may post an event (post): it is queued under a short lock and the call returns at
// once; the first event of an empty queue calls `wake`, which the shell points at the main loop.
// On the main thread take_script takes everything queued and builds one script that delivers the
// events in the order they were posted, skipping events the page does not listen to. The page
// registers and removes its listeners on the main thread (listen, unlisten); a page that loads
// anew starts with none (forget_listeners), so events sent before it listens are dropped.
//
// The script is built only from the JSON writer's output: the event name and the payload's JSON
// text travel as JSON strings (the page parses the payload), with U+2028 and U+2029 escaped, so
// no payload can end the string or the script.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::shell {

class EventHub {
 public:
  // `wake` runs on the posting thread, once per batch, when the queue stops being empty; it must
  // not block (the shell queues a call of take_script on the main loop).
  explicit EventHub(std::function<void()> wake);

  // Any thread.
  void post(std::string_view name, std::string payload_json);

  // Main thread: a new listener of `event`; answers its id (never 0).
  std::uint64_t listen(std::string event);
  // Main thread: removes the listener `id` of `event`; unknown ids are ignored.
  void unlisten(std::string_view event, std::uint64_t id);
  // Main thread: the page is gone or loads again; every listener goes and queued events with them.
  void forget_listeners();

  // Main thread: the script that delivers every queued event someone listens to, or nothing when
  // there is none. The queue is empty afterwards.
  std::optional<std::string> take_script();

 private:
  struct Queued {
    std::string name;     // e.g. "scan://progress"
    std::string payload;  // one JSON value
  };

  std::function<void()> wake_;
  std::mutex mutex_;              // guards queue_
  std::vector<Queued> queue_;     // posted, not yet taken, oldest first
  std::map<std::uint64_t, std::string, std::less<>> listeners_;  // main thread only: id → event
  std::uint64_t next_id_ = 1;     // main thread only
};

// `json` with the line and paragraph separators (U+2028, U+2029) escaped, which JSON allows raw
// but older script parsers end a line at.
std::string escape_line_separators(std::string json);

}  // namespace corvana::shell
