// The arguments of the shell functions the page calls, read with the strict decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/strict_decoder.hpp"

namespace corvana::shell {

// "plugin:event|listen"
struct ListenArgs {
  std::string event;  // the event's name
};

// "plugin:event|unlisten"
struct UnlistenArgs {
  std::string event;         // the event's name
  std::int64_t eventId = 0;  // the id listen answered
};

struct PickerOptionsArgs {
  bool directory = false;                   // a folder rather than a file
  std::optional<std::string> title;         // the picker's title
  std::optional<std::string> defaultPath;   // folder to open in
};

// "plugin:dialog|open"
struct DialogOpenArgs {
  PickerOptionsArgs options;  // what to pick
};

// "plugin:opener|open_url"
struct OpenUrlArgs {
  std::string url;  // the address to open
};

}  // namespace corvana::shell

namespace corvana::common {
template <>
const RecordSchema& schema_of<shell::ListenArgs>();
template <>
const RecordSchema& schema_of<shell::UnlistenArgs>();
template <>
const RecordSchema& schema_of<shell::PickerOptionsArgs>();
template <>
const RecordSchema& schema_of<shell::DialogOpenArgs>();
template <>
const RecordSchema& schema_of<shell::OpenUrlArgs>();
}  // namespace corvana::common
