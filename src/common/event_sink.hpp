// Where progress events go: the desktop shell delivers them to the page, tests record them.
//
// Senders never wait for the page: an implementation queues the event and returns at once, and
// delivers events in the order they were sent. A failure to deliver is the sink's own business
// and never reaches the sender.
#pragma once

#include <string>
#include <string_view>

namespace corvana::common {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends `payload_json` (one complete JSON value) as the event `name`, e.g. "scan://progress".
  virtual void emit(std::string_view name, std::string payload_json) = 0;
};

// A sink that drops every event.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace corvana::common
