#include "common/strict_decoder.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace corvana::common {

namespace {

using Json = nlohmann::json;

std::string expected_text(const Slot& slot) {
  switch (slot.kind) {
    case SlotKind::Int64: return "i64";
    case SlotKind::Int32: return "i32";
    case SlotKind::UInt32: return "u32";
    case SlotKind::Float: return "f64";
    case SlotKind::Bool: return "a boolean";
    case SlotKind::Text: return "a string";
    case SlotKind::Record: return std::string(slot.schema().kind_text);
    case SlotKind::List: return "a sequence";
  }
  return {};
}

// nlohmann's messages begin with "[json.exception.parse_error.101] "; the rest is the fault.
std::string without_exception_tag(const std::string& what) {
  if (!what.starts_with("[json.exception.")) return what;
  const auto end = what.find("] ");
  return end == std::string::npos ? what : what.substr(end + 2);
}

// Walks a text and keeps count of the bytes the parser has read, so a fault can name its place.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;          // current byte
  const char* base = nullptr;       // start of the text
  std::size_t* consumed = nullptr;  // bytes read, updated on every step

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    *consumed = static_cast<std::size_t>(p - base);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p == b.p; }
};

// Where a text's reader stands, for faults that name their place.
struct TextPlace {
  std::string_view text;           // the whole text
  const std::size_t* consumed;     // bytes the parser has read so far

  // " at line L column C": lines count from 1, the column is the bytes read on the current line.
  std::string suffix() const {
    const std::size_t pos = std::min(*consumed, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < pos; ++i) {
      if (text[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(pos - line_start);
  }
};

class StrictHandler {
 public:
  StrictHandler(const RecordSchema& schema, void* target, std::size_t max_depth,
                std::optional<TextPlace> place)
      : root_schema_(schema), root_target_(target), max_depth_(max_depth), place_(place) {}

  const std::string& error() const { return error_; }

  // SAX interface.
  bool null() {
    if (skipping()) return skip_scalar();
    const auto t = take_target();
    if (!t) return false;
    if (t->slot && t->slot->nullable) return true;
    return refuse(t->slot, "null");
  }
  bool boolean(bool b) {
    if (skipping()) return skip_scalar();
    const auto t = take_target();
    if (!t) return false;
    if (t->slot && t->slot->kind == SlotKind::Bool) {
      t->slot->store_bool(t->place, b);
      return true;
    }
    return refuse(t->slot, std::string("boolean `") + (b ? "true" : "false") + "`");
  }
  bool number_integer(std::int64_t v) {
    if (skipping()) return skip_scalar();
    const auto t = take_target();
    if (!t) return false;
    return store_integer(*t, v, std::to_string(v), false);
  }
  bool number_unsigned(std::uint64_t v) {
    if (skipping()) return skip_scalar();
    const auto t = take_target();
    if (!t) return false;
    const bool too_big = v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return store_integer(*t, too_big ? 0 : static_cast<std::int64_t>(v), std::to_string(v), too_big,
                         static_cast<double>(v));
  }
  bool number_float(double v, const std::string& raw) {
    if (skipping()) return skip_scalar();
    const auto t = take_target();
    if (!t) return false;
    if (t->slot && t->slot->kind == SlotKind::Float) {
      t->slot->store_float(t->place, v);
      return true;
    }
    return refuse(t->slot, "floating point `" + raw + "`");
  }
  bool string(std::string& s) {
    if (skipping()) return skip_scalar();
    const auto t = take_target();
    if (!t) return false;
    if (t->slot && t->slot->kind == SlotKind::Text) {
      t->slot->store_text(t->place, std::move(s));
      return true;
    }
    return refuse(t->slot, "string");
  }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) {
    if (!enter()) return false;
    if (skipping()) {
      ++stack_.back().skip_depth;
      return true;
    }
    const auto t = take_target();
    if (!t) return false;
    if (t->slot && t->slot->kind != SlotKind::Record) return refuse(t->slot, "map");
    stack_.push_back(record_frame(*t, false));
    return true;
  }
  bool key(std::string& k) {
    if (skipping()) return true;
    Frame& f = stack_.back();
    const auto fields = f.schema->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != k) continue;
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (f.seen & bit) return fail("duplicate field `" + k + "`");
      f.seen |= bit;
      f.pending = &fields[i];
      return true;
    }
    Frame skip;
    skip.type = FrameType::Skip;
    stack_.push_back(skip);
    return true;
  }
  bool end_object() {
    --depth_;
    if (skipping()) return skip_close();
    return end_record();
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    if (skipping()) {
      ++stack_.back().skip_depth;
      return true;
    }
    const auto t = take_target();
    if (!t) return false;
    const bool record = !t->slot || t->slot->kind == SlotKind::Record;
    if (record && schema_of_target(*t).positional) {
      stack_.push_back(record_frame(*t, true));
      return true;
    }
    if (!t->slot || t->slot->kind != SlotKind::List) return refuse(t->slot, "sequence");
    Frame f;
    f.type = FrameType::List;
    f.element = t->slot->element;
    f.append = t->slot->append;
    f.target = t->slot->open(t->place);
    stack_.push_back(f);
    return true;
  }
  bool end_array() {
    --depth_;
    if (skipping()) return skip_close();
    if (stack_.back().type == FrameType::Record) return end_record();
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = without_exception_tag(ex.what());
    return false;
  }

 private:
  enum class FrameType { Record, List, Skip };

  struct Frame {
    FrameType type = FrameType::Skip;      // what this level reads
    const RecordSchema* schema = nullptr;  // Record: its table
    void* target = nullptr;                // Record: the record; List: the vector
    std::uint64_t seen = 0;                // Record: bit i set once field i was met
    const FieldEntry* pending = nullptr;   // Record as an object: the field whose value comes next
    bool positional = false;               // Record: read from an array of its values
    std::size_t position = 0;              // Record as an array: the index of the next value
    const Slot* element = nullptr;         // List: how an element lands
    void* (*append)(void*) = nullptr;      // List: a fresh element's place
    std::size_t skip_depth = 0;            // Skip: containers open inside the skipped value
  };

  // Where the next value lands: no slot for the root value, which is the record itself and is
  // given by its table rather than by a member.
  struct Target {
    const Slot* slot;  // how it lands; null for the root
    void* place;       // the member, element or record it fills
  };

  bool skipping() const { return !stack_.empty() && stack_.back().type == FrameType::Skip; }

  // A scalar inside a skipped value; a skipped scalar value ends the skip at once.
  bool skip_scalar() {
    if (stack_.back().skip_depth == 0) stack_.pop_back();
    return true;
  }
  bool skip_close() {
    if (--stack_.back().skip_depth == 0) stack_.pop_back();
    return true;
  }

  // One more object or array open; fails past the depth limit.
  bool enter() {
    ++depth_;
    if (max_depth_ != 0 && depth_ > max_depth_) return fail("recursion limit exceeded");
    return true;
  }

  const RecordSchema& schema_of_target(const Target& t) const {
    return t.slot ? t.slot->schema() : root_schema_;
  }

  Frame record_frame(const Target& t, bool positional) const {
    Frame f;
    f.type = FrameType::Record;
    f.schema = &schema_of_target(t);
    f.target = t.slot ? t.slot->open(t.place) : t.place;
    f.positional = positional;
    return f;
  }

  // The target of the next value; nothing (a fault) when an array holds more values than its
  // record has fields.
  std::optional<Target> take_target() {
    if (stack_.empty()) return Target{nullptr, root_target_};
    Frame& f = stack_.back();
    if (f.type == FrameType::List) return Target{f.element, f.append(f.target)};
    if (f.positional) {
      const std::size_t i = f.position++;
      if (i >= f.schema->fields.size()) {
        fail("invalid length " + std::to_string(i + 1) + ", expected at most " +
             std::to_string(f.schema->fields.size()) + " elements");
        return std::nullopt;
      }
      f.seen |= std::uint64_t{1} << i;
      const FieldEntry& field = f.schema->fields[i];
      return Target{field.slot, field.member(f.target)};
    }
    const FieldEntry* field = f.pending;
    f.pending = nullptr;
    return Target{field->slot, field->member(f.target)};
  }

  bool end_record() {
    const Frame& f = stack_.back();
    const auto fields = f.schema->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !(f.seen & (std::uint64_t{1} << i))) {
        return fail("missing field `" + std::string(fields[i].key) + "`");
      }
    }
    stack_.pop_back();
    return true;
  }

  bool store_integer(const Target& t, std::int64_t v, const std::string& text, bool beyond_i64,
                     double as_float = 0.0) {
    const Slot* slot = t.slot;
    if (!slot) return refuse(slot, "integer `" + text + "`");
    switch (slot->kind) {
      case SlotKind::Float:
        slot->store_float(t.place, beyond_i64 ? as_float : static_cast<double>(v));
        return true;
      case SlotKind::Int64:
        if (beyond_i64) return fail("invalid value: integer `" + text + "`, expected i64");
        slot->store_int(t.place, v);
        return true;
      case SlotKind::Int32:
        if (beyond_i64 || v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max()) {
          return fail("invalid value: integer `" + text + "`, expected i32");
        }
        slot->store_int(t.place, v);
        return true;
      case SlotKind::UInt32:
        if (beyond_i64 || v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
          return fail("invalid value: integer `" + text + "`, expected u32");
        }
        slot->store_int(t.place, v);
        return true;
      default:
        return refuse(slot, "integer `" + text + "`");
    }
  }

  bool refuse(const Slot* slot, const std::string& what) {
    const std::string expected =
        slot ? expected_text(*slot) : std::string(root_schema_.kind_text);
    return fail("invalid type: " + what + ", expected " + expected);
  }

  bool fail(std::string message) {
    if (error_.empty()) error_ = place_ ? message + place_->suffix() : std::move(message);
    return false;
  }

  const RecordSchema& root_schema_;  // the table of the whole input
  void* root_target_;                // the record the whole input fills
  std::size_t max_depth_;            // see DecodeOptions
  std::optional<TextPlace> place_;   // set when faults name their place
  std::size_t depth_ = 0;            // objects and arrays open, skipped ones included
  std::vector<Frame> stack_;
  std::string error_;
};

std::optional<std::string> answer(bool parsed, const StrictHandler& handler) {
  if (parsed) return std::nullopt;
  return handler.error().empty() ? std::string("invalid JSON") : handler.error();
}

}  // namespace

std::optional<std::string> decode_strict(std::istream& input, const RecordSchema& schema,
                                         void* target) {
  StrictHandler handler(schema, target, 0, std::nullopt);
  return answer(Json::sax_parse(input, &handler), handler);
}

std::optional<std::string> decode_strict(std::string_view text, const RecordSchema& schema,
                                         void* target, const DecodeOptions& options) {
  std::size_t consumed = 0;
  std::optional<TextPlace> place;
  if (options.locate_faults) place = TextPlace{text, &consumed};
  StrictHandler handler(schema, target, options.max_depth, place);
  const CountingIterator first{text.data(), text.data(), &consumed};
  const CountingIterator last{text.data() + text.size(), text.data(), &consumed};
  return answer(Json::sax_parse(first, last, &handler), handler);
}

}  // namespace corvana::common
