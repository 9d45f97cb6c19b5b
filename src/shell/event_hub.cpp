#include "shell/event_hub.hpp"

#include <algorithm>
#include <utility>

#include "common/json.hpp"

namespace corvana::shell {

EventHub::EventHub(std::function<void()> wake, std::span<const std::string_view> newest_only)
    : wake_(std::move(wake)) {
  for (const std::string_view name : newest_only) newest_.emplace(name, std::nullopt);
}

void EventHub::post(std::string_view name, std::string payload_json) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    was_empty = queue_.empty();
    if (const auto newest = newest_.find(name); newest != newest_.end()) {
      if (newest->second && *newest->second + 1 == queue_.size()) {
        // Nothing came after the older one: it takes the new payload where it stands, so a page
        // that falls behind a scan keeps one entry queued, not one per file.
        queue_.back().payload = std::move(payload_json);
        return;
      }
      if (newest->second) {
        Queued& older = queue_[*newest->second];
        older.replaced = true;
        std::string().swap(older.payload);
      }
      newest->second = queue_.size();
    }
    queue_.push_back({std::string(name), std::move(payload_json)});
  }
  if (was_empty && wake_) wake_();
}

std::uint64_t EventHub::listen(std::string event) {
  const auto id = next_id_++;
  listeners_.emplace(id, std::move(event));
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t id) {
  const auto it = listeners_.find(id);
  if (it != listeners_.end() && it->second == event) listeners_.erase(it);
}

void EventHub::forget_listeners() {
  listeners_.clear();
  // The new page does not wait for a script sent to the old one. That script is still reported
  // done when it is dropped, which may let one script of the new page run beside another: no harm,
  // the page takes its events in order either way.
  scripts_running_ = 0;
  std::lock_guard lock(mutex_);
  queue_.clear();
  for (auto& [name, position] : newest_) position.reset();
}

std::optional<std::string> EventHub::take_script(Delivery when) {
  if (when == Delivery::kWhenPageIsFree && scripts_running_ > 0) return std::nullopt;
  std::vector<Queued> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    for (auto& [name, position] : newest_) position.reset();
  }
  common::JsonWriter out;
  out.begin_array();
  bool any = false;
  for (const auto& event : batch) {
    if (event.replaced) continue;
    const bool listened = std::ranges::any_of(
        listeners_, [&](const auto& listener) { return listener.second == event.name; });
    if (!listened) continue;
    out.begin_array();
    out.value(event.name);
    out.value(event.payload);
    out.end_array();
    any = true;
  }
  out.end_array();
  if (!any) return std::nullopt;
  ++scripts_running_;
  return "window.__corvanaBridge&&window.__corvanaBridge.deliver(" +
         escape_line_separators(out.take()) + ");";
}

void EventHub::script_done() {
  if (scripts_running_ > 0) --scripts_running_;
}

std::string escape_line_separators(std::string json) {
  static constexpr std::string_view kLine = "\xE2\x80\xA8";
  static constexpr std::string_view kParagraph = "\xE2\x80\xA9";
  std::string out;
  out.reserve(json.size());
  std::string_view rest = json;
  while (!rest.empty()) {
    if (rest.starts_with(kLine)) {
      out += "\\u2028";
      rest.remove_prefix(kLine.size());
    } else if (rest.starts_with(kParagraph)) {
      out += "\\u2029";
      rest.remove_prefix(kParagraph.size());
    } else {
      out.push_back(rest.front());
      rest.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace corvana::shell
