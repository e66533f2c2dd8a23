// A strict JSON reader for the tests (RFC 8259: no trailing commas, no comments, strings with
// their escapes): files the simulator writes for other programs must read as JSON.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarnel::simulator::testing {

// One JSON value of whatever kind. Arrays and objects are held through shared_ptr, which lets the
// type contain itself and makes a copy of a value share its children instead of duplicating them.
// A default-constructed value holds the first alternative, null.
struct TJson {
  using TArray = std::vector<TJson>;
  using TObject = std::map<std::string, TJson>;
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<TArray>,
               std::shared_ptr<TObject>>
      Value;

  bool IsNumber() const { return std::holds_alternative<double>(Value); }
  bool IsString() const { return std::holds_alternative<std::string>(Value); }
  bool IsObject() const { return std::holds_alternative<std::shared_ptr<TObject>>(Value); }
  bool IsArray() const { return std::holds_alternative<std::shared_ptr<TArray>>(Value); }
  // Like the other typed accessors, throws std::bad_variant_access when the value is of another
  // kind, so a test fails with an exception instead of reading a wrong value.
  double Number() const { return std::get<double>(Value); }
  const std::string& String() const { return std::get<std::string>(Value); }
  const TArray& Array() const { return *std::get<std::shared_ptr<TArray>>(Value); }
  const TObject& Object() const { return *std::get<std::shared_ptr<TObject>>(Value); }
  // False for a value that is not an object, so it can be asked of any kind without throwing.
  bool Has(const std::string& key) const { return IsObject() && Object().count(key); }
  // Throws for a missing key (std::out_of_range) and never inserts one, unlike std::map's own
  // operator[].
  const TJson& operator[](const std::string& key) const { return Object().at(key); }
};

// Recursive descent over the text with one cursor, at_: Value looks at the next character and
// hands over to the reader for that kind, and Object and Array call Value again for their members.
// Each reader leaves the cursor just past what it consumed.
class TJsonReader {
 public:
  // Throws std::runtime_error with the offset of what is wrong.
  static TJson Parse(std::string_view text) {
    TJsonReader r(text);
    TJson value = r.Value();
    r.Space();
    // Trailing whitespace has been skipped, so anything left is a second value or garbage: "1 2"
    // fails here at offset 2.
    if (r.at_ != text.size())
      r.Fail("text after the value");
    return value;
  }

 private:
  explicit TJsonReader(std::string_view text) : text_(text) {}
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON at " + std::to_string(at_) + ": " + what);
  }
  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  // Skips whitespace and returns the next character without consuming it; at the end of the text
  // it throws, so callers may index text_[at_] afterwards.
  char Peek() {
    Space();
    if (at_ >= text_.size())
      Fail("unexpected end");
    return text_[at_];
  }
  void Expect(char c) {
    if (Peek() != c)
      Fail(std::string("expected '") + c + "'");
    ++at_;
  }
  // Consumes w only on a full match; otherwise the cursor stays put, so Value can try the next
  // literal.
  bool Word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w)
      return false;
    at_ += w.size();
    return true;
  }
  std::string String() {
    // Whitespace is skipped only before the opening quote; from here on characters are read
    // directly, so spaces inside the string are kept.
    Expect('"');
    std::string out;
    while (true) {
      if (at_ >= text_.size())
        Fail("unterminated string");
      const char c = text_[at_++];
      if (c == '"')
        return out;
      // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and be
      // taken for a control character.
      if (static_cast<unsigned char>(c) < 0x20)
        Fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size())
        Fail("unterminated escape");
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (at_ + 4 > text_.size())
            Fail("short \\u escape");
          for (std::size_t i = 0; i < 4; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text_[at_ + i])))
              Fail("bad \\u escape");
          out += '?';
          at_ += 4;
          break;
        }
        default:
          Fail("unknown escape");
      }
    }
  }
  double Number() {
    const std::size_t start = at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
        ++at_;
      if (at_ == from)
        Fail("expected a digit");
    };
    // Safe to index without a bounds check, since Value has just peeked at this character.
    if (text_[at_] == '-')
      ++at_;
    // A leading zero stands alone: for "01" the number ends after the 0, and the 1 is then refused
    // by whoever reads on.
    if (at_ < text_.size() && text_[at_] == '0')
      ++at_;
    else
      digits();
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      digits();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
        ++at_;
      digits();
    }
    // strtod needs a terminated string, which a string_view into the text is not, hence the copy.
    // The grammar was checked above, so forms strtod would accept by itself, such as hex or "inf",
    // never reach it.
    return std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
  }
  TJson Value() {
    // The first character alone settles the kind, except for the literals, which Word matches in
    // full.
    const char c = Peek();
    TJson v;
    if (c == '{') {
      v.Value = Object();
    } else if (c == '[') {
      v.Value = Array();
    } else if (c == '"') {
      v.Value = String();
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      v.Value = Number();
    } else if (Word("true")) {
      v.Value = true;
    } else if (Word("false")) {
      v.Value = false;
    } else if (Word("null")) {
      v.Value = nullptr;
    } else {
      Fail("unexpected character");
    }
    return v;
  }
  std::shared_ptr<TJson::TObject> Object() {
    Expect('{');
    auto object = std::make_shared<TJson::TObject>();
    if (Peek() == '}') {
      ++at_;
      return object;
    }
    while (true) {
      std::string key = String();
      Expect(':');
      // The member's value is parsed before emplace runs. A repeated key leaves the map unchanged
      // and is refused here, so no value is silently dropped.
      if (!object->emplace(key, Value()).second)
        Fail("key '" + key + "' twice");
      if (Peek() == ',') {
        ++at_;
        // Back to String, which insists on a quote, so the trailing comma in {"a":1,} fails at the
        // brace.
        continue;
      }
      Expect('}');
      return object;
    }
  }
  std::shared_ptr<TJson::TArray> Array() {
    Expect('[');
    auto array = std::make_shared<TJson::TArray>();
    if (Peek() == ']') {
      ++at_;
      return array;
    }
    while (true) {
      // After a comma this must find a value, so [1,] fails in Value at the closing bracket; the
      // empty array was dealt with above.
      array->push_back(Value());
      if (Peek() == ',') {
        ++at_;
        continue;
      }
      Expect(']');
      return array;
    }
  }

  // A view, not a copy: the caller's text has to outlive the reader, which exists only during
  // Parse. The returned TJson owns its strings.
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace quarnel::simulator::testing
