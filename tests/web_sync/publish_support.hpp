// What the publishing tests share: a sink that records the progress events, a fake rclone made of
// a shell script, and a picture of a folder tree.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/event_sink.hpp"
#include "support/temp_dir.hpp"

namespace corvana::testing {

// Records every event sent; messages() gives the "message" of each "web-sync://progress".
class RecordingSink final : public common::EventSink {
 public:
  void emit(std::string_view name, std::string payload) override {
    names.emplace_back(name);
    payloads.push_back(std::move(payload));
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& p : payloads) out.push_back(nlohmann::json::parse(p).at("message").get<std::string>());
    return out;
  }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& p : payloads) out.push_back(nlohmann::json::parse(p).at("phase").get<std::string>());
    return out;
  }

  std::vector<std::string> names;     // event names, in order
  std::vector<std::string> payloads;  // their JSON payloads
};

// An executable shell script standing in for rclone. Every run appends its arguments, one per
// line, and a line "--" to `log`; then `body` runs with the arguments as "$@".
class FakeRclone {
 public:
  explicit FakeRclone(std::string_view body) {
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log().string() +
                               "'\necho -- >> '" + log().string() + "'\n" + std::string(body) + "\n";
    dir_.write("rclone", script);
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path program() const { return dir_ / "rclone"; }
  std::filesystem::path log() const { return dir_ / "args.log"; }

  // The argument lists of every run so far.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out(1);
    std::ifstream in(log());
    for (std::string line; std::getline(in, line);) {
      if (line == "--") {
        out.emplace_back();
      } else {
        out.back().push_back(line);
      }
    }
    out.pop_back();
    return out;
  }

 private:
  TempDir dir_;
};

// Everything below `dir` by relative path: a file's bytes, "<folder>" for a folder and "-> {target}"
// for a symbolic link, which is not followed. Two equal pictures mean nothing was added, removed,
// changed or put through a link.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).string();
    if (e.is_symlink()) {
      out[rel] = "-> " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "<folder>";
    } else {
      out[rel] = read_file(e.path());
    }
  }
  return out;
}

}  // namespace corvana::testing
