// The publishing progress event "web-sync://progress" and its payload.
//
// The driver announces the data export once ("generating"); each rclone step announces itself
// and then forwards every line rclone writes to standard error ("uploading"). No event marks the
// end or the failure of a publish: the command's answer does.
#pragma once

#include <string>
#include <string_view>

#include "common/event_sink.hpp"
#include "common/json.hpp"

namespace corvana::web_sync {

inline constexpr std::string_view kWebSyncProgressEvent = "web-sync://progress";

// One progress event.
struct WebSyncProgress {
  std::string phase;    // "generating" or "uploading"
  std::string message;  // what is being done, or one line of rclone's output

  // {"phase","message"}
  void write_json(common::JsonWriter& out) const;
};

// Sends {"phase":"uploading","message":message}. Never fails: a sink that throws is ignored.
void emit_web_sync_progress(common::EventSink& events, std::string_view message);

// Sends {"phase":"generating","message":"正在生成网页数据…"}.
void emit_generating_progress(common::EventSink& events);

}  // namespace corvana::web_sync
