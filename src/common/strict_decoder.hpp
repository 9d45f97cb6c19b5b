// Strict one-pass decoding of JSON text into plain records.
//
// A record type is described once by a table (RecordSchema): its kind text, such as
// "struct SearchHit", and its fields, each a key, whether it is required and a Slot that says how
// a JSON value lands in the member. decode_strict() runs nlohmann-json's SAX parser over the input
// once, as it arrives, and never builds a tree: a stack of frames follows the nesting. A record
// frame matches each key against its table and marks it seen, a list frame appends elements, and a
// skip frame reads past the value of a key the record does not list, at any depth, keeping nothing.
// The first fault stops the parse and becomes the answer's text.
//
// The rules, for every record alike:
//   - keys match byte for byte after unescaping; an unlisted key is skipped with its whole value,
//     as often as it comes; a listed key met twice fails ("duplicate field `title`");
//   - a required field that is absent fails ("missing field `id`"); null fails where the member
//     has no empty state; an optional member that is absent or null stays as it was;
//   - a list whose key is absent keeps its member's value; a list that is given replaces it; null
//     or any non-array value fails; a null element fails;
//   - an integer takes a number without fraction or exponent that fits its range; a floating-point
//     member takes any number; a text takes a string only; a flag takes true or false only; a
//     record takes an object only, or also an array of its values in field order when its table
//     says so (more values than fields fail);
//   - after the value nothing but JSON white space may follow.
// Members start with whatever the record's constructor gave them, so a default stays where the
// input is silent.
//
// Usage: describe each record with field<&R::member>("key") in a table returned by a
// specialization of schema_of<R>() (declared in namespace corvana::common), then call
// decode_into(input, record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::common {

struct RecordSchema;

// How one JSON value lands in a member, a list element or a whole record.
enum class SlotKind { Int64, Int32, UInt32, Float, Bool, Text, Record, List };

struct Slot {
  SlotKind kind;                                        // the JSON value it takes
  bool nullable;                                        // null accepted (the member stays as it is)
  const RecordSchema& (*schema)() = nullptr;            // Record: the nested record's table
  const Slot* element = nullptr;                        // List: how each element lands
  void (*store_int)(void* place, std::int64_t) = nullptr;   // Int64, Int32, UInt32
  void (*store_float)(void* place, double) = nullptr;       // Float
  void (*store_text)(void* place, std::string&&) = nullptr; // Text
  void* (*open)(void* place) = nullptr;                 // Record: the record to fill; List: the vector
  void* (*append)(void* list) = nullptr;                // List: a fresh element's place
  void (*store_bool)(void* place, bool) = nullptr;      // Bool
};

// One member of a record.
struct FieldEntry {
  std::string_view key;            // the JSON key, exact
  bool required;                   // absent fails
  const Slot* slot;                // how its value lands
  void* (*member)(void* record);   // the member's place in a record
};

struct RecordSchema {
  std::string_view kind_text;          // named when a value of the wrong kind stands for the record
  std::span<const FieldEntry> fields;  // at most 64
  bool positional = false;             // an array of the values in field order is read too
};

// The table of record type R; each record type defines its own.
template <class R>
const RecordSchema& schema_of();

enum class Presence { Optional, Required };

// Limits of one decoding of a text, beyond the rules every record follows.
struct DecodeOptions {
  std::size_t max_depth = 0;   // objects and arrays open at once, the outermost counted; 0: any
  bool locate_faults = false;  // the decoder's own faults end with " at line L column C"
};

namespace detail {

template <class R, class T>
R record_of(T R::*);
template <class R, class T>
T member_of(T R::*);

template <class T>
inline void store_int(void* p, std::int64_t v) {
  *static_cast<T*>(p) = static_cast<typename T::value_type>(v);
}

}  // namespace detail

// The Slot of a member of type T. Records (any type with a schema_of) are the primary case.
template <class T>
struct SlotFor {
  static constexpr Slot value{SlotKind::Record, false, &schema_of<T>, nullptr, nullptr, nullptr,
                              nullptr, [](void* p) -> void* { return p; }, nullptr};
};

template <class R>
struct SlotFor<std::optional<R>> {
  static constexpr Slot value{SlotKind::Record, true, &schema_of<R>, nullptr, nullptr, nullptr,
                              nullptr,
                              [](void* p) -> void* {
                                auto* o = static_cast<std::optional<R>*>(p);
                                o->emplace();
                                return &**o;
                              },
                              nullptr};
};

template <class E>
struct SlotFor<std::vector<E>> {
  static constexpr Slot value{SlotKind::List, false, nullptr, &SlotFor<E>::value, nullptr, nullptr,
                              nullptr,
                              [](void* p) -> void* {
                                static_cast<std::vector<E>*>(p)->clear();  // given replaces default
                                return p;
                              },
                              [](void* list) -> void* {
                                auto* v = static_cast<std::vector<E>*>(list);
                                v->emplace_back();
                                return &v->back();
                              }};
};

template <>
struct SlotFor<std::int64_t> {
  static constexpr Slot value{SlotKind::Int64, false, nullptr, nullptr,
                              [](void* p, std::int64_t v) { *static_cast<std::int64_t*>(p) = v; }};
};

template <>
struct SlotFor<std::int32_t> {
  static constexpr Slot value{
      SlotKind::Int32, false, nullptr, nullptr,
      [](void* p, std::int64_t v) { *static_cast<std::int32_t*>(p) = static_cast<std::int32_t>(v); }};
};

template <>
struct SlotFor<std::uint32_t> {
  static constexpr Slot value{
      SlotKind::UInt32, false, nullptr, nullptr,
      [](void* p, std::int64_t v) { *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(v); }};
};

template <>
struct SlotFor<std::optional<std::int64_t>> {
  static constexpr Slot value{SlotKind::Int64, true, nullptr, nullptr,
                              &detail::store_int<std::optional<std::int64_t>>};
};

template <>
struct SlotFor<std::optional<std::int32_t>> {
  static constexpr Slot value{SlotKind::Int32, true, nullptr, nullptr,
                              &detail::store_int<std::optional<std::int32_t>>};
};

template <>
struct SlotFor<double> {
  static constexpr Slot value{SlotKind::Float, false, nullptr, nullptr, nullptr,
                              [](void* p, double v) { *static_cast<double*>(p) = v; }};
};

template <>
struct SlotFor<std::optional<double>> {
  static constexpr Slot value{
      SlotKind::Float, true, nullptr, nullptr, nullptr,
      [](void* p, double v) { static_cast<std::optional<double>*>(p)->emplace(v); }};
};

template <>
struct SlotFor<bool> {
  static constexpr Slot value{SlotKind::Bool, false, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr,
                              [](void* p, bool v) { *static_cast<bool*>(p) = v; }};
};

template <>
struct SlotFor<std::optional<bool>> {
  static constexpr Slot value{
      SlotKind::Bool, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      [](void* p, bool v) { static_cast<std::optional<bool>*>(p)->emplace(v); }};
};

template <>
struct SlotFor<std::string> {
  static constexpr Slot value{
      SlotKind::Text, false, nullptr, nullptr, nullptr, nullptr,
      [](void* p, std::string&& v) { *static_cast<std::string*>(p) = std::move(v); }};
};

template <>
struct SlotFor<std::optional<std::string>> {
  static constexpr Slot value{
      SlotKind::Text, true, nullptr, nullptr, nullptr, nullptr,
      [](void* p, std::string&& v) { static_cast<std::optional<std::string>*>(p)->emplace(std::move(v)); }};
};

// The table entry of member M, read from `key`. Members that are not optional and not lists
// (an id, a genre's name) are given Presence::Required; a plain number with a default
// (a popularity of 0.0) is left Optional and then keeps its default when absent.
template <auto M>
constexpr FieldEntry field(std::string_view key, Presence presence = Presence::Optional) {
  using R = decltype(detail::record_of(M));
  using T = decltype(detail::member_of(M));
  return FieldEntry{key, presence == Presence::Required, &SlotFor<T>::value,
                   [](void* r) -> void* { return &(static_cast<R*>(r)->*M); }};
}

// Decodes the one JSON value of `input` into `target`, a record described by `schema`. Answers
// the fault's text, or nothing on success. Reading stops at the first fault.
std::optional<std::string> decode_strict(std::istream& input, const RecordSchema& schema,
                                         void* target);
std::optional<std::string> decode_strict(std::string_view text, const RecordSchema& schema,
                                         void* target, const DecodeOptions& options = {});

template <class R>
std::optional<std::string> decode_into(std::istream& input, R& record) {
  return decode_strict(input, schema_of<R>(), &record);
}

template <class R>
std::optional<std::string> decode_into(std::string_view text, R& record,
                                       const DecodeOptions& options = {}) {
  return decode_strict(text, schema_of<R>(), &record, options);
}

}  // namespace corvana::common
