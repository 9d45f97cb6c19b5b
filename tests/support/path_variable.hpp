// An environment variable (PATH above all) set for one test and put back afterwards. The
// environment belongs to the whole process; CTest runs each test in a process of its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace corvana::testing {

class EnvironmentVariable {
 public:
  EnvironmentVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) before_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
  ~EnvironmentVariable() {
    if (before_) {
      ::setenv(name_.c_str(), before_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;                   // the variable
  std::optional<std::string> before_;  // its value as it was
};

class PathVariable : public EnvironmentVariable {
 public:
  explicit PathVariable(const std::filesystem::path& value) : EnvironmentVariable("PATH", value.string()) {}
};

// The process's working folder set for one test and put back afterwards.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;  // the working folder as it was
};

}  // namespace corvana::testing
