// What the commands may ask of the shell: events to the page, the file manager, the resource
// folder. Events are queued on the EventHub and return at once, whatever thread sends them; the
// file manager calls run on the command's own thread (they wait for the desktop's answer).
#include "platform/exe_dir.hpp"
#include "platform/file_manager.hpp"
#include "shell/shell_state.hpp"

namespace corvana::shell {

namespace {

class ShellAppHandle final : public app::AppHandle {
 public:
  explicit ShellAppHandle(EventHub& events) : events_(events) {}

  void emit(std::string_view name, std::string payload_json) override {
    events_.post(name, std::move(payload_json));
  }

  common::Status reveal_path(const std::filesystem::path& path) override {
    return platform::reveal_in_file_manager(path);
  }

  common::Status open_folder(const std::filesystem::path& dir) override {
    return platform::open_directory(dir);
  }

  std::optional<std::filesystem::path> resource_dir() const override {
    auto dir = platform::exe_dir();
    if (!dir) return std::nullopt;
    return (*dir / ".." / "share" / "corvana").lexically_normal();
  }

 private:
  EventHub& events_;
};

}  // namespace

std::shared_ptr<app::AppHandle> make_app_handle(EventHub& events) {
  return std::make_shared<ShellAppHandle>(events);
}

}  // namespace corvana::shell
