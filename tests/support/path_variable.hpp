// PATH set for one test and put back afterwards. PATH belongs to the whole process; CTest runs
// each test in a process of its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace corvana::testing {

class PathVariable {
 public:
  explicit PathVariable(const std::filesystem::path& value) {
    if (const char* old = std::getenv("PATH")) before_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  PathVariable(const PathVariable&) = delete;
  PathVariable& operator=(const PathVariable&) = delete;
  ~PathVariable() {
    if (before_) {
      ::setenv("PATH", before_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> before_;  // PATH as it was
};

}  // namespace corvana::testing
