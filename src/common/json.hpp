// Writing JSON records straight into a text buffer.
//
// Every record the program sends to the page or writes into a file is an object whose keys come
// in a fixed order, with every key present and absent values written as null. JsonWriter appends
// to one std::string as rows are read, so a list of 50,000 cards costs one buffer and no tree of
// values. It never throws on text: invalid UTF-8 is written as U+FFFD. Non-finite numbers are
// written as null (JSON has no NaN).
//
// Usage: begin_object(); field("id", 1); field("title", title); end_object(); take().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvana::common {

class JsonWriter {
 public:
  // How a double with no fractional part is written: "8" by default, or "8.0" where the readers
  // expect every such number to look like one (the website's files).
  enum class WholeDoubles { kPlain, kWithFraction };

  JsonWriter() = default;
  explicit JsonWriter(WholeDoubles whole_doubles) : whole_doubles_(whole_doubles) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // Writes `"name":`; the next call writes its value.
  void key(std::string_view name);

  void null();
  void value(std::nullptr_t) { null(); }
  void value(bool b);
  void value(std::int64_t n);
  void value(std::int32_t n) { value(static_cast<std::int64_t>(n)); }
  void value(std::uint32_t n) { value(static_cast<std::int64_t>(n)); }
  void value(std::uint64_t n);
  void value(double d);
  void value(std::string_view s);
  void value(const std::string& s) { value(std::string_view(s)); }
  void value(const char* s) { value(std::string_view(s)); }
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) {
      value(*v);
    } else {
      null();
    }
  }

  // Writes text that is already one complete JSON value (for example another record's output).
  void raw(std::string_view json);

  template <class T>
  void field(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }
  void reserve(std::size_t n) { out_.reserve(n); }

  // Drops everything written, for example after a row failed to read.
  void clear() {
    out_.clear();
    need_comma_ = false;
  }

 private:
  void before_value();
  void open(char c);
  void close(char c);

  std::string out_;          // the JSON text so far
  bool need_comma_ = false;  // a value was completed at the current nesting level
  WholeDoubles whole_doubles_ = WholeDoubles::kPlain;  // see WholeDoubles
};

// The JSON text of one record that has a write_json(JsonWriter&) member.
template <class T>
std::string to_json_text(const T& record) {
  JsonWriter out;
  record.write_json(out);
  return out.take();
}

// Appends `s` as a JSON string literal (quotes included) to `out`.
void append_json_string(std::string& out, std::string_view s);

}  // namespace corvana::common
