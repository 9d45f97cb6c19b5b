#include "web_sync/progress.hpp"

namespace corvana::web_sync {

namespace {

void emit_progress(common::EventSink& events, std::string_view phase, std::string_view message) {
  // Progress is only news: a page that cannot be told (its channel closed) must not stop the
  // upload under way.
  try {
    const WebSyncProgress progress{std::string(phase), std::string(message)};
    events.emit(kWebSyncProgressEvent, common::to_json_text(progress));
  } catch (...) {
  }
}

}  // namespace

void WebSyncProgress::write_json(common::JsonWriter& out) const {
  out.begin_object();
  out.field("phase", phase);
  out.field("message", message);
  out.end_object();
}

void emit_web_sync_progress(common::EventSink& events, std::string_view message) {
  emit_progress(events, "uploading", message);
}

void emit_generating_progress(common::EventSink& events) {
  emit_progress(events, "generating", "正在生成网页数据…");
}

}  // namespace corvana::web_sync
