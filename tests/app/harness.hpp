// A command runtime over a real catalogue in a temporary folder, a data folder of its own, the
// loopback metadata server and a recording application handle; calls wait for their one answer.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_runtime.hpp"
#include "db/support/fixture.hpp"
#include "scraper/client_fixture.hpp"
#include "support/fake_tmdb_server.hpp"
#include "support/temp_dir.hpp"

namespace corvana::app {

namespace fs = std::filesystem;
using nlohmann::json;
using scraper::Reply;

// One event as the handle received it.
struct SentEvent {
  std::string name;     // "scan://progress", "scrape://progress"
  std::string payload;  // its JSON text
};

// Records what commands ask of the shell.
class RecordingApp final : public AppHandle {
 public:
  void emit(std::string_view name, std::string payload) override {
    if (throw_on_emit) throw std::runtime_error("事件通道已关闭");
    std::lock_guard lock(mutex_);
    events_.push_back(SentEvent{std::string(name), std::move(payload)});
  }
  common::Status reveal_path(const fs::path& path) override {
    std::lock_guard lock(mutex_);
    revealed_.push_back(path);
    return {};
  }
  common::Status open_folder(const fs::path& dir) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(dir);
    return {};
  }
  std::optional<fs::path> resource_dir() const override {
    if (throw_on_resource_dir) throw std::runtime_error("资源目录不可用");
    return resource;
  }

  std::vector<SentEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payloads of the events named `name`, parsed.
  std::vector<json> payloads(std::string_view name) const {
    std::vector<json> out;
    for (const auto& e : events()) {
      if (e.name == name) out.push_back(json::parse(e.payload));
    }
    return out;
  }
  // Every path the shell was asked to reveal, in order.
  std::vector<fs::path> revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
  }
  // The "status" of every "scrape://progress", in order.
  std::vector<std::string> scrape_statuses() const {
    std::vector<std::string> out;
    for (const auto& p : payloads("scrape://progress")) out.push_back(p.at("status"));
    return out;
  }

  std::optional<fs::path> resource;                 // what resource_dir answers
  std::atomic<bool> throw_on_emit = false;          // emit throws
  std::atomic<bool> throw_on_resource_dir = false;  // resource_dir throws

 private:
  mutable std::mutex mutex_;
  std::vector<SentEvent> events_;
  std::vector<fs::path> revealed_;
  std::vector<fs::path> opened_;
};

// Waits for one answer; a test that gets none in 30 s fails instead of hanging.
inline CommandAnswer wait_for(std::future<CommandAnswer>& answer) {
  if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    throw std::runtime_error("no answer within 30 s");
  }
  return answer.get();
}

// The value of a successful answer, parsed; a failed answer fails the test.
inline json value_of(const CommandAnswer& answer) {
  EXPECT_TRUE(answer.ok) << answer.text;
  return answer.ok ? json::parse(answer.text) : json();
}

struct HarnessOptions {
  bool with_paths = true;                               // register "paths"
  bool with_db = true;                                  // register "db"
  std::chrono::milliseconds read_timeout{2000};          // of the clients built for commands
  std::function<void(const model::AppConfig&)> on_client{};  // runs where a client is built
};

class Harness {
 public:
  explicit Harness(HarnessOptions options = {})
      : server_(std::make_unique<testing::FakeTmdbServer>()),
        api_base_(server_->api_base()),
        image_base_(server_->image_base()),
        runtime_(app, RuntimeOptions{[this, options](const model::AppConfig& config) {
                                       if (options.on_client) options.on_client(config);
                                       return scraper::build_tmdb_client_for(
                                           config, scraper::loopback_endpoints(
                                                       api_base_, image_base_, waits,
                                                       options.read_timeout));
                                     },
                                     2}) {
    if (options.with_paths) runtime_.manage_paths(AppPaths{data.path()});
    // The runtime shares the fixture's connection; the fixture outlives it.
    if (options.with_db) runtime_.manage_db(db::DbHandle(std::shared_ptr<void>(), &cat.db()));
  }

  testing::FakeTmdbServer& server() { return *server_; }
  // Closes the server: a request it holds ends, and later ones find nothing listening.
  void stop_server() { server_.reset(); }

  std::future<CommandAnswer> start(std::string name, std::string args = "{}") {
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto future = promise->get_future();
    runtime_.invoke(std::move(name), std::move(args),
                    [this, promise](CommandAnswer a) {
                      ++replies;
                      promise->set_value(std::move(a));
                    });
    return future;
  }
  CommandAnswer call(std::string name, std::string args = "{}") {
    auto f = start(std::move(name), std::move(args));
    return wait_for(f);
  }
  // The value of a call that must succeed.
  json value(std::string name, std::string args = "{}") {
    return value_of(call(std::move(name), std::move(args)));
  }
  // The error text of a call that must fail.
  std::string error(std::string name, std::string args = "{}") {
    const CommandAnswer a = call(std::move(name), std::move(args));
    EXPECT_FALSE(a.ok) << a.text;
    return a.text;
  }

  // Writes config.json holding a credential (or the given text).
  void set_key(std::string key = scraper::kTestApiKey) {
    model::AppConfig config;
    config.tmdb_api_key = std::move(key);
    write_config(model::app_config_file_text(config));
  }
  void write_config(std::string_view text) { data.write("config.json", text); }

  testing::TempDir data;                               // the data folder
  testing::Catalogue cat;                              // the catalogue
  scraper::RecordedWaits waits;                        // the clients' waits between attempts
  std::atomic<int> replies = 0;                        // answers received, all calls together
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();

 private:
  std::unique_ptr<testing::FakeTmdbServer> server_;
  std::string api_base_;
  std::string image_base_;
  CommandRuntime runtime_;  // last: stopped before everything it uses
};

}  // namespace corvana::app
