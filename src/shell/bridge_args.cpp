/*
 * Gives the strict decoder the key tables for the argument records of the page's shell calls: one
 * schema_of specialization per record, each a function-local constant returned by reference.
 */
#include "shell/bridge_args.hpp"

namespace corvana::common {

namespace {
constexpr Presence kRequired = Presence::Required;
}  // namespace

using namespace corvana::shell;

template <>
const RecordSchema& schema_of<ListenArgs>() {
  // The event name is required, so a listen call without it is a decoding fault.
  static constexpr FieldEntry fields[] = {field<&ListenArgs::event>("event", kRequired)};
  static constexpr RecordSchema schema{"struct ListenArgs", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<UnlistenArgs>() {
  // Both keys are required, so an unlisten without eventId is a decoding fault. The router then
  // skips ids of zero or below.
  static constexpr FieldEntry fields[] = {
      field<&UnlistenArgs::event>("event", kRequired),
      field<&UnlistenArgs::eventId>("eventId", kRequired),
  };
  static constexpr RecordSchema schema{"struct UnlistenArgs", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<PickerOptionsArgs>() {
  // None of directory, title and defaultPath is marked required.
  static constexpr FieldEntry fields[] = {
      field<&PickerOptionsArgs::directory>("directory"),
      field<&PickerOptionsArgs::title>("title"),
      field<&PickerOptionsArgs::defaultPath>("defaultPath"),
  };
  // The kind text says "struct PickerOptions", not the C++ type's name, so decoding messages name
  // it that way.
  static constexpr RecordSchema schema{"struct PickerOptions", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<DialogOpenArgs>() {
  // options is required, so a dialog call must send an options object even when it has nothing to
  // set.
  static constexpr FieldEntry fields[] = {
      field<&DialogOpenArgs::options>("options", kRequired),
  };
  static constexpr RecordSchema schema{"struct DialogOpenArgs", fields};
  return schema;
}

template <>
const RecordSchema& schema_of<OpenUrlArgs>() {
  // url is required; the router also decodes this record before the permission check.
  static constexpr FieldEntry fields[] = {field<&OpenUrlArgs::url>("url", kRequired)};
  static constexpr RecordSchema schema{"struct OpenUrlArgs", fields};
  return schema;
}

}  // namespace corvana::common
