/*
 * Decodes JSON straight into a caller's record in one pass, guided by a RecordSchema table instead
 * of a parsed tree. nlohmann's SAX parser feeds StrictHandler, which keeps a stack of frames: a
 * Record frame for each open object, a List frame for each open array, and a Skip frame that
 * swallows the value of any key the table lacks. Each value event asks take_value_slot where it
 * lands, then stores it through the slot or refuses it. The first failure stops the parse, and its
 * message is what decode_strict returns; on success it returns std::nullopt.
 */
#include "scraper/strict_decoder.hpp"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace corvana::scraper {

namespace {

using Json = nlohmann::json;

// Names the type a slot wants, for the "expected …" half of a refusal; a record slot uses its
// table's own kind_text.
std::string expected_text(const Slot& slot) {
  switch (slot.kind) {
    case SlotKind::Int64: return "i64";
    case SlotKind::Int32: return "i32";
    case SlotKind::Float: return "f64";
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
  // A tag without the closing "] " leaves the message whole.
  return end == std::string::npos ? what : what.substr(end + 2);
}

class StrictHandler {
 public:
  StrictHandler(const RecordSchema& schema, void* target)
      : root_schema_(schema), root_target_(target) {}

  const std::string& error() const { return error_; }

  // SAX interface.
  bool null() {
    if (skipping()) return skip_scalar();
    auto [slot, place] = take_value_slot();
    // Null is accepted only by a nullable slot, and nothing is stored there; at the root it is
    // refused with the root table's kind_text.
    if (slot && slot->nullable) return true;
    return refuse(slot, "null");
  }
  bool boolean(bool b) {
    if (skipping()) return skip_scalar();
    auto [slot, place] = take_value_slot();
    // No SlotKind takes a boolean, so every boolean is refused.
    return refuse(slot, std::string("boolean `") + (b ? "true" : "false") + "`");
  }
  bool number_integer(std::int64_t v) {
    if (skipping()) return skip_scalar();
    auto [slot, place] = take_value_slot();
    return store_integer(slot, place, v, std::to_string(v), false);
  }
  bool number_unsigned(std::uint64_t v) {
    if (skipping()) return skip_scalar();
    auto [slot, place] = take_value_slot();
    // The parser reports non-negative integers here. One above INT64_MAX, such as
    // 9223372036854775808, is passed on as too big together with its double value, which only a
    // Float slot can take.
    const bool too_big = v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return store_integer(slot, place, too_big ? 0 : static_cast<std::int64_t>(v), std::to_string(v),
                         too_big, static_cast<double>(v));
  }
  bool number_float(double v, const std::string& raw) {
    if (skipping()) return skip_scalar();
    auto [slot, place] = take_value_slot();
    // Only Float slots take a number written with a fraction or exponent; an Int32 slot given 3.0
    // is refused as floating point `3.0`.
    if (slot && slot->kind == SlotKind::Float) {
      slot->store_float(place, v);
      return true;
    }
    return refuse(slot, "floating point `" + raw + "`");
  }
  bool string(std::string& s) {
    if (skipping()) return skip_scalar();
    auto [slot, place] = take_value_slot();
    if (slot && slot->kind == SlotKind::Text) {
      slot->store_text(place, std::move(s));
      return true;
    }
    return refuse(slot, "string");
  }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) {
    if (skipping()) {
      ++stack_.back().skip_depth;
      return true;
    }
    auto [slot, place] = take_value_slot();
    Frame f;
    f.type = FrameType::Record;
    // No slot means the opening brace of the whole answer, which fills the root target under the
    // root table.
    if (!slot) {
      f.schema = &root_schema_;
      f.target = place;
    } else {
      if (slot->kind != SlotKind::Record) return refuse(slot, "map");
      f.schema = &slot->schema();
      f.target = slot->open(place);
    }
    stack_.push_back(f);
    return true;
  }
  bool key(std::string& k) {
    if (skipping()) return true;
    Frame& f = stack_.back();
    const auto fields = f.schema->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != k) continue;
      // Field i is tracked by bit i of seen, so a repeated known key, such as "id" twice, fails
      // instead of overwriting.
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (f.seen & bit) return fail("duplicate field `" + k + "`");
      f.seen |= bit;
      f.pending = &fields[i];
      return true;
    }
    // An unknown key pushes a Skip frame that absorbs the next value whole. For {"a":[1,2]}, the
    // brace and bracket raise skip_depth to 2, the scalars pass, and the closing ones bring it
    // back to 0 and pop the frame.
    Frame skip;
    skip.type = FrameType::Skip;
    stack_.push_back(skip);
    return true;
  }
  bool end_object() {
    if (skipping()) return skip_close();
    const Frame& f = stack_.back();
    const auto fields = f.schema->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Required fields are checked only when the object closes; an absent optional field keeps
      // whatever value the target already had.
      if (fields[i].required && !(f.seen & (std::uint64_t{1} << i))) {
        return fail("missing field `" + std::string(fields[i].key) + "`");
      }
    }
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (skipping()) {
      ++stack_.back().skip_depth;
      return true;
    }
    auto [slot, place] = take_value_slot();
    // Only List slots open arrays; an array at the root is refused, because the root is always
    // read as a record.
    if (!slot || slot->kind != SlotKind::List) return refuse(slot, "sequence");
    Frame f;
    f.type = FrameType::List;
    f.element = slot->element;
    f.append = slot->append;
    f.target = slot->open(place);
    stack_.push_back(f);
    return true;
  }
  bool end_array() {
    if (skipping()) return skip_close();
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // Only the first message is kept, so a parse error never replaces a refusal already recorded.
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
    const FieldEntry* pending = nullptr;    // Record: the field whose value comes next
    const Slot* element = nullptr;         // List: how an element lands
    void* (*append)(void*) = nullptr;      // List: a fresh element's place
    std::size_t skip_depth = 0;            // Skip: containers open inside the skipped value
  };

  bool skipping() const { return !stack_.empty() && stack_.back().type == FrameType::Skip; }

  // A scalar inside a skipped value; a skipped scalar value ends the skip at once.
  bool skip_scalar() {
    // At depth 0 the Skip frame covers a single scalar value, so that value ends it; scalars at
    // greater depth sit inside a skipped container.
    if (stack_.back().skip_depth == 0) stack_.pop_back();
    return true;
  }
  bool skip_close() {
    if (--stack_.back().skip_depth == 0) stack_.pop_back();
    return true;
  }

  // The slot and place that the next value fills; no slot for the root value, which is the record
  // itself and is given by its table rather than by a member.
  std::pair<const Slot*, void*> take_value_slot() {
    if (stack_.empty()) return {nullptr, root_target_};
    Frame& f = stack_.back();
    if (f.type == FrameType::List) return {f.element, f.append(f.target)};
    // In a Record frame each value follows a key that set pending, because unknown keys push a
    // Skip frame instead. Clearing pending marks that field as consumed.
    const FieldEntry* field = f.pending;
    f.pending = nullptr;
    return {field->slot, field->member(f.target)};
  }

  bool store_integer(const Slot* slot, void* place, std::int64_t v, const std::string& text,
                     bool beyond_i64, double as_float = 0.0) {
    if (!slot) return refuse(slot, "integer `" + text + "`");
    switch (slot->kind) {
      case SlotKind::Float:
        // Float slots take any integer, using the double form for integers beyond i64.
        slot->store_float(place, beyond_i64 ? as_float : static_cast<double>(v));
        return true;
      case SlotKind::Int64:
        if (beyond_i64) return fail("invalid value: integer `" + text + "`, expected i64");
        slot->store_int(place, v);
        return true;
      case SlotKind::Int32:
        // For example, 3000000000 fits i64 but lies above INT32_MAX, so it fails with "invalid
        // value: integer `3000000000`, expected i32".
        if (beyond_i64 || v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max()) {
          return fail("invalid value: integer `" + text + "`, expected i32");
        }
        slot->store_int(place, v);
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
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  const RecordSchema& root_schema_;  // the table of the whole answer
  void* root_target_;                // the record the whole answer fills
  std::vector<Frame> stack_;
  std::string error_;
};

// Parses the input (a stream, or a pair of iterators) once with the handler.
template <class... Input>
std::optional<std::string> run(const RecordSchema& schema, void* target, Input&&... input) {
  StrictHandler handler(schema, target);
  // sax_parse returns true only when the whole input parsed and every handler call agreed.
  // Otherwise the recorded message is returned, or "invalid JSON" when none was recorded.
  if (Json::sax_parse(std::forward<Input>(input)..., &handler)) return std::nullopt;
  return handler.error().empty() ? std::string("invalid JSON") : handler.error();
}

}  // namespace

std::optional<std::string> decode_strict(std::istream& input, const RecordSchema& schema,
                                         void* target) {
  return run(schema, target, input);
}

std::optional<std::string> decode_strict(std::string_view text, const RecordSchema& schema,
                                         void* target) {
  return run(schema, target, text.begin(), text.end());
}

}  // namespace corvana::scraper
