// Reader of stored form descriptions in the classic text format:
//
//   object FormName: TFormClass
//     Property = value
//     Nested.Property = value
//     object ChildName: TChildClass
//       Property = value
//     end
//   end
//
// Values are integers, strings ('text', '' for a quote, #nnn for a UTF-16 code unit, parts
// written next to each other are joined), identifiers (True, False, clBtnFace, ...) and sets
// ([fsBold, fsItalic]). The reader is strict: every class, property and value must be known,
// and it reads the whole description before it changes the form, so a description with an error
// leaves the form untouched.

#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sdk/VclControls.h"

namespace Vcl {
namespace {

// A type of its own keeps identifiers apart from quoted strings in TValue: True is a TIdent,
// 'True' is text, and a Boolean property accepts only the former.
struct TIdent {
  std::string Name;
};
// Holds the names as written and in their order. Whether they mean anything is decided later, by
// CheckFontStyles.
struct TSet {
  std::vector<std::string> Members;
};
using TValue = std::variant<std::int64_t, std::u16string, TIdent, TSet>;

// The line travels with the property because most errors are found after parsing, when the
// parser's own line counter has moved on.
struct TProperty {
  int Line = 0;
  std::string Name;
  TValue Value;
};

// The tree has two levels at most, the form and its components, since ParseObject refuses anything
// deeper.
struct TObjectDesc {
  int Line = 0;
  std::string Name;
  std::string ClassName;
  std::vector<TProperty> Properties;
  std::vector<TObjectDesc> Children;
};

// ---- Lexing of one line -------------------------------------------------------------------

bool IsIdentStart(char c) {
  // Plain ASCII ranges instead of isalpha, so the result does not depend on the locale and bytes
  // of UTF-8 text do not count as letters.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// A carriage return is dropped only at the end, which makes lines ending in CR LF read like those
// ending in LF.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Cuts the identifier off the front of `s`: "Font.Color = 1" yields "Font" and leaves ".Color =
// 1". If no identifier starts there the result is empty and `s` is unchanged, which callers use as
// their test.
std::string_view TakeIdent(std::string_view& s) {
  std::size_t n = 0;
  if (!s.empty() && IsIdentStart(s[0]))
    while (n < s.size() && IsIdentChar(s[n]))
      ++n;
  std::string_view ident = s.substr(0, n);
  s.remove_prefix(n);
  return ident;
}

// The length of the UTF-8 sequence that `lead` starts, 0 if no sequence starts with it.
std::size_t Utf8Length(unsigned char lead) {
  // The leading bits give the length: 0xC3 shifted right by 5 is 6, so two bytes. A continuation
  // byte such as 0x80 fits none of the patterns and yields 0.
  if (lead < 0x80)
    return 1;
  if ((lead >> 5) == 0x6)
    return 2;
  if ((lead >> 4) == 0xE)
    return 3;
  if ((lead >> 3) == 0x1E)
    return 4;
  return 0;
}

// Whether `cp`, decoded from a sequence of `length` bytes, is a code point in its shortest form.
bool IsScalarValue(char32_t cp, std::size_t length) {
  // Indexed by the sequence length, the smallest code point that needs that many bytes. 0xC0 0x80
  // decodes to 0 in two bytes, below 0x80, and is refused; so are the surrogates, which UTF-8 may
  // not encode.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kMin[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

void AppendUtf16(char32_t cp, std::u16string& out) {
  if (cp >= 0x10000) {
    // Code points above 0xFFFF become a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
    // 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Appends the UTF-8 sequence at the front of `s` to `out` as UTF-16; false if it is malformed.
bool TakeUtf8(std::string_view& s, std::u16string& out) {
  // char may be signed, and shifting or comparing a negative byte would go wrong, so bytes are
  // read as unsigned. `s` must not be empty, as byte(0) is read at once.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = Utf8Length(lead);
  // The second test catches a sequence cut off by the end of the line, before the loop would read
  // past it.
  if (length == 0 || s.size() < length)
    return false;
  static constexpr unsigned char kLeadBits[] = {0, 0xFF, 0x1F, 0x0F, 0x07};
  // Strips the length bits from the first byte; each further byte adds six bits. For 0xE2 0x82
  // 0xAC this goes 0x2, 0x82, 0x20AC, the euro sign.
  char32_t cp = lead & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) >> 6) != 0x2)
      return false;
    cp = (cp << 6) | (byte(i) & 0x3Fu);
  }
  if (!IsScalarValue(cp, length))
    return false;
  // Output and input change only here, after the checks, so a malformed sequence leaves both as
  // they were.
  AppendUtf16(cp, out);
  s.remove_prefix(length);
  return true;
}

// Appends the quoted part at the front of `s` (its opening quote already taken) to `text`, and
// takes it and its closing quote from `s`.
void TakeQuoted(std::string_view& s, std::u16string& text, int line) {
  for (;;) {
    // `s` is the rest of a single line, so a string that runs out here has no closing quote on its
    // own line and cannot continue on the next.
    if (s.empty())
      throw EReadError(line, "unterminated string");
    if (s[0] != '\'') {
      if (!TakeUtf8(s, text))
        throw EReadError(line, "string is not valid UTF-8");
      continue;
    }
    // A quote ends the part unless another follows directly. With the opening quote gone, it''s'
    // gives it's: the pair becomes one quote and the last one closes.
    if (s.size() < 2 || s[1] != '\'') {
      s.remove_prefix(1);
      return;
    }
    text.push_back(u'\'');
    s.remove_prefix(2);
  }
}

// Appends the character code at the front of `s` (its # already taken) to `text`, and takes it
// from `s`.
void TakeCharCode(std::string_view& s, std::u16string& text, int line) {
  unsigned code = 0;
  // For an unsigned number from_chars takes neither blanks nor a sign and stops at the first
  // character that is no digit, so #13#10 is read as two codes.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), code);
  // The limit is one UTF-16 unit. A character beyond it is written as two codes: #55357#56832
  // gives the same pair as U+1F600.
  if (ec != std::errc() || end == s.data() || code > 0xFFFF)
    throw EReadError(line, "a character code after # must be a number from 0 to 65535");
  text.push_back(static_cast<char16_t>(code));
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
}

// Loops over the parts of one value, as in 'a'#13'b'. They must touch: a blank between two parts
// is neither a quote nor a # and is an error.
TValue ParseString(std::string_view s, int line) {
  std::u16string text;
  while (!s.empty()) {
    const char first = s[0];
    if (first != '\'' && first != '#')
      throw EReadError(line, "unexpected text after a string: '" + std::string(s) + "'");
    s.remove_prefix(1);
    if (first == '\'')
      TakeQuoted(s, text, line);
    else
      TakeCharCode(s, text, line);
  }
  return text;
}

TValue ParseInteger(std::string_view s, int line) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Requires the number to use up the value, so 12px is refused, and so is a number too large for
  // 64 bits.
  if (ec != std::errc() || end != s.data() + s.size())
    throw EReadError(line, "malformed integer '" + std::string(s) + "'");
  return v;
}

TValue ParseSet(std::string_view s, int line) {
  // `s` starts with '[', so a lone bracket fails this test. Past it there are at least two
  // characters, and the length computed below cannot wrap around.
  if (s.back() != ']')
    throw EReadError(line, "a set must end with ']'");
  std::string_view body = Trim(s.substr(1, s.size() - 2));
  TSet set;
  // [] skips the loop and gives an empty set. For [fsBold, fsItalic] the first pass takes fsBold
  // and its comma, the second takes fsItalic and finds nothing left.
  while (!body.empty()) {
    std::string_view member = TakeIdent(body);
    if (member.empty())
      throw EReadError(line, "a set holds identifiers separated by commas");
    set.Members.emplace_back(member);
    body = Trim(body);
    if (body.empty())
      break;
    if (body[0] != ',')
      throw EReadError(line, "a set holds identifiers separated by commas");
    body = Trim(body.substr(1));
    // Has to be tested here, because an empty rest would simply end the loop and let [fsBold,]
    // pass.
    if (body.empty())
      throw EReadError(line, "a set must not end with a comma");
  }
  return set;
}

TValue ParseIdentValue(std::string_view s, int line) {
  std::string_view rest = s;
  std::string_view ident = TakeIdent(rest);
  // The identifier must be the whole value, so two words, or text that starts with a plus sign,
  // end up here as malformed.
  if (ident.empty() || !rest.empty())
    throw EReadError(line, "malformed value '" + std::string(s) + "'");
  return TIdent{std::string(ident)};
}

TValue ParseValue(std::string_view s, int line) {
  if (s.empty())
    throw EReadError(line, "a property needs a value after '='");
  // The first character alone decides the kind of value; whether the kind suits the property is
  // settled later, in Check.
  if (s[0] == '\'' || s[0] == '#')
    return ParseString(s, line);
  if (s[0] == '-' || (s[0] >= '0' && s[0] <= '9'))
    return ParseInteger(s, line);
  if (s[0] == '[')
    return ParseSet(s, line);
  return ParseIdentValue(s, line);
}

// ---- Parsing of the object tree -----------------------------------------------------------

class TParser {
 public:
  // Keeps a view and no copy, so the text must outlive the parser. The resulting tree owns its
  // strings and does not depend on it.
  explicit TParser(std::string_view text) : text_(text) {}

  TObjectDesc ParseRoot() {
    std::optional<TObjectDesc> root;
    // Reads on after the root's end so that a further non-blank line is reported instead of
    // ignored.
    while (NextLine()) {
      if (root)
        throw EReadError(line_, "text after the final 'end'");
      root = ParseObject(0);
    }
    if (!root)
      throw EReadError(line_, "the description is empty");
    return std::move(*root);
  }

 private:
  // Makes the next non-blank line current. Blank lines are skipped but counted, so line_ is the
  // position in the text, from 1.
  bool NextLine() {
    while (pos_ < text_.size()) {
      std::size_t eol = text_.find('\n', pos_);
      if (eol == std::string_view::npos)
        eol = text_.size();
      current_ = Trim(text_.substr(pos_, eol - pos_));
      // For a last line without a line break this is one past the size, which still ends the loop
      // on the next call.
      pos_ = eol + 1;
      ++line_;
      if (!current_.empty())
        return true;
    }
    current_ = {};
    return false;
  }

  // Parses "object Name: TClass" on the current line and everything up to its "end".
  TObjectDesc ParseObject(int depth) {
    std::string_view s = current_;
    TObjectDesc object;
    object.Line = line_;
    if (TakeIdent(s) != "object")
      throw EReadError(line_,
                       "expected 'object Name: TClass', found '" + std::string(current_) + "'");
    s = Trim(s);
    object.Name = TakeIdent(s);
    s = Trim(s);
    if (object.Name.empty() || s.empty() || s[0] != ':')
      throw EReadError(line_, "expected 'object Name: TClass'");
    s = Trim(s.substr(1));
    object.ClassName = TakeIdent(s);
    if (object.ClassName.empty() || !s.empty())
      throw EReadError(line_, "expected 'object Name: TClass'");
    if (depth > 1)
      throw EReadError(line_, "components cannot be nested inside " + object.Name);

    for (;;) {
      if (!NextLine())
        throw EReadError(line_, "the description ends before the 'end' of " + object.Name);
      std::string_view l = current_;
      std::string_view word = l;
      std::string_view first = TakeIdent(word);
      // "end" closes the object only when it stands alone on its line; with anything behind it the
      // line is read as a property.
      if (first == "end" && word.empty())
        return object;
      // "object" must be followed by a blank or nothing to open a component. A bare "object" goes
      // the same way and is refused there for its missing name.
      if (first == "object" && (word.empty() || word[0] == ' ' || word[0] == '\t')) {
        // The nested call uses up the lines to the component's own "end", so the loop goes on with
        // the line after it.
        object.Children.push_back(ParseObject(depth + 1));
        continue;
      }
      if (!object.Children.empty())
        throw EReadError(line_,
                         "properties of " + object.Name + " must come before its components");
      object.Properties.push_back(ParseProperty(l));
    }
  }

  TProperty ParseProperty(std::string_view l) {
    TProperty p;
    p.Line = line_;
    // Works on a copy of the view, as the error below quotes the whole line.
    std::string_view s = l;
    std::string name(TakeIdent(s));
    // Joins a nested name into one key: Font.Style is looked up in the property table under just
    // that text. The dot must follow directly, without blanks.
    while (!name.empty() && !s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::string_view part = TakeIdent(s);
      if (part.empty())
        throw EReadError(line_, "malformed property name");
      name += '.';
      name += part;
    }
    s = Trim(s);
    if (name.empty() || s.empty() || s[0] != '=')
      throw EReadError(line_, "expected 'Property = value', found '" + std::string(l) + "'");
    p.Name = std::move(name);
    p.Value = ParseValue(Trim(s.substr(1)), line_);
    return p;
  }

  // pos_ is where the next line starts and current_ is the trimmed line being parsed, a view into
  // text_. Nested ParseObject calls share them, which is how a parent goes on where its child
  // stopped.
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 0;
  std::string_view current_;
};

// ---- Properties each class accepts --------------------------------------------------------

struct TNamedInt {
  std::string_view Name;
  std::int64_t Value;
};

constexpr TNamedInt kBooleans[] = {{"False", 0}, {"True", 1}};
constexpr TNamedInt kColors[] = {{"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}};
constexpr TNamedInt kCharsets[] = {{"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", DEFAULT_CHARSET}};
// The values are bit positions, not masks; CheckFontStyles does the shifting.
constexpr TNamedInt kFontStyles[] = {
    {"fsBold", 0}, {"fsItalic", 1}, {"fsUnderline", 2}, {"fsStrikeOut", 3}};

enum class TKind { Integer, Text, Boolean, Color, Charset, FontStyles };

// A property value as it will be applied: checked and converted, cannot fail any more.
struct TChecked {
  // Text is used for properties of kind Text, Number for the others.
  std::int64_t Number = 0;
  std::u16string Text;
};

// Ties a property name to the kind its value must have and to the assignment. Apply relies on
// Check having been run for that kind and tests nothing itself.
struct TPropertyDef {
  std::string_view Name;
  TKind Kind;
  void (*Apply)(TControl& target, const TChecked& value);
};

std::int32_t Int32(const TChecked& v) {
  // The cast loses nothing, since Check has refused numbers outside 32 bits for the kinds that end
  // up here.
  return static_cast<std::int32_t>(v.Number);
}

const TPropertyDef kControlProperties[] = {
    {"Left", TKind::Integer, [](TControl& c, const TChecked& v) { c.Left = Int32(v); }},
    {"Top", TKind::Integer, [](TControl& c, const TChecked& v) { c.Top = Int32(v); }},
    {"Width", TKind::Integer, [](TControl& c, const TChecked& v) { c.Width = Int32(v); }},
    {"Height", TKind::Integer, [](TControl& c, const TChecked& v) { c.Height = Int32(v); }},
    {"Caption", TKind::Text, [](TControl& c, const TChecked& v) { c.Caption = v.Text; }},
    {"TabOrder", TKind::Integer, [](TControl& c, const TChecked& v) { c.TabOrder = Int32(v); }},
};

TForm& Form(TControl& c) {
  // An unchecked cast, valid because entries of kFormProperties are applied only to the TForm
  // itself, in TFormLoader::Build. Such an entry must not go into a component's table.
  return static_cast<TForm&>(c);
}

// A form is sized by ClientHeight and ClientWidth; Width and Height are not listed here and are
// refused as unknown.
const TPropertyDef kFormProperties[] = {
    {"Left", TKind::Integer, [](TControl& c, const TChecked& v) { c.Left = Int32(v); }},
    {"Top", TKind::Integer, [](TControl& c, const TChecked& v) { c.Top = Int32(v); }},
    {"Caption", TKind::Text, [](TControl& c, const TChecked& v) { c.Caption = v.Text; }},
    {"ClientHeight", TKind::Integer,
     [](TControl& c, const TChecked& v) { Form(c).ClientHeight = Int32(v); }},
    {"ClientWidth", TKind::Integer,
     [](TControl& c, const TChecked& v) { Form(c).ClientWidth = Int32(v); }},
    {"Color", TKind::Color, [](TControl& c, const TChecked& v) { Form(c).Color = Int32(v); }},
    {"Font.Charset", TKind::Charset,
     [](TControl& c, const TChecked& v) {
       // Fits in a byte because CheckNumber limits character sets to 0 to 255.
       Form(c).Font.Charset = static_cast<std::uint8_t>(v.Number);
     }},
    {"Font.Color", TKind::Color,
     [](TControl& c, const TChecked& v) { Form(c).Font.Color = Int32(v); }},
    {"Font.Height", TKind::Integer,
     [](TControl& c, const TChecked& v) { Form(c).Font.Height = Int32(v); }},
    {"Font.Name", TKind::Text, [](TControl& c, const TChecked& v) { Form(c).Font.Name = v.Text; }},
    {"Font.Style", TKind::FontStyles,
     [](TControl& c, const TChecked& v) {
       // Four styles use bits 0 to 3, so the value is 15 at most.
       Form(c).Font.Style = static_cast<std::uint8_t>(v.Number);
     }},
    {"OldCreateOrder", TKind::Boolean,
     [](TControl& c, const TChecked& v) { Form(c).OldCreateOrder = v.Number != 0; }},
    {"PixelsPerInch", TKind::Integer,
     [](TControl& c, const TChecked& v) { Form(c).PixelsPerInch = Int32(v); }},
    {"TextHeight", TKind::Integer,
     [](TControl& c, const TChecked& v) { Form(c).TextHeight = Int32(v); }},
};

struct TComponentClass {
  std::string_view Name;
  std::span<const TPropertyDef> Properties;
  std::unique_ptr<TControl> (*Make)();
};

// A new component class is added here, with a table whose Apply functions suit the object that
// Make creates.
const TComponentClass kComponentClasses[] = {
    {"TBitBtn", kControlProperties, [] { return std::unique_ptr<TControl>(new TBitBtn); }},
};

// The phrases complete the message of WrongKind, as in "Left expects an integer".
std::string KindName(TKind kind) {
  switch (kind) {
    case TKind::Integer:
      return "an integer";
    case TKind::Text:
      return "a string";
    case TKind::Boolean:
      return "True or False";
    case TKind::Color:
      return "a colour";
    case TKind::Charset:
      return "a character set";
    case TKind::FontStyles:
      return "a set of font styles";
  }
  return "a value";
}

std::optional<std::int64_t> Lookup(std::span<const TNamedInt> names, const std::string& ident) {
  // The comparison is exact, so names are case-sensitive: "true" is not found among the Booleans.
  for (const TNamedInt& n : names)
    if (n.Name == ident)
      return n.Value;
  return std::nullopt;
}

// What a value of the wrong kind for `def` throws.
EReadError WrongKind(const TPropertyDef& def, const TProperty& p) {
  return EReadError(p.Line, p.Name + " expects " + KindName(def.Kind));
}

// A number, or an identifier among `names`.
std::int64_t CheckNamed(const TPropertyDef& def, const TProperty& p,
                        std::span<const TNamedInt> names) {
  // A plain number passes without a look at the names, so a colour may be given by its value.
  // Range checks are left to the callers.
  if (const auto* number = std::get_if<std::int64_t>(&p.Value))
    return *number;
  const TIdent* ident = std::get_if<TIdent>(&p.Value);
  if (!ident)
    throw WrongKind(def, p);
  if (auto v = Lookup(names, ident->Name))
    return *v;
  throw EReadError(p.Line, "unknown value '" + ident->Name + "' for " + p.Name);
}

// A set of font styles, as its bits.
std::int64_t CheckFontStyles(const TPropertyDef& def, const TProperty& p) {
  const TSet* set = std::get_if<TSet>(&p.Value);
  if (!set)
    throw WrongKind(def, p);
  std::int64_t bits = 0;
  for (const std::string& m : set->Members) {
    auto bit = Lookup(kFontStyles, m);
    if (!bit)
      throw EReadError(p.Line, "unknown font style '" + m + "'");
    // [fsBold, fsUnderline] gives 1 | 4 = 5. A style named twice sets the same bit again and
    // changes nothing.
    bits |= std::int64_t{1} << *bit;
  }
  return bits;
}

// The number a property of kind `def.Kind` (any but Text) holds.
std::int64_t CheckNumber(const TPropertyDef& def, const TProperty& p) {
  switch (def.Kind) {
    case TKind::Integer:
      if (const auto* number = std::get_if<std::int64_t>(&p.Value))
        return *number;
      throw WrongKind(def, p);
    case TKind::Boolean:
      // Tested first because CheckNamed would let a number through, and a Boolean must be written
      // as True or False.
      if (!std::holds_alternative<TIdent>(p.Value))
        throw WrongKind(def, p);
      return CheckNamed(def, p, kBooleans);
    case TKind::Color:
      return CheckNamed(def, p, kColors);
    case TKind::Charset: {
      const std::int64_t charset = CheckNamed(def, p, kCharsets);
      // A number given in place of a name can have any size, but the font keeps the character set
      // in one byte.
      if (charset < 0 || charset > 255)
        throw WrongKind(def, p);
      return charset;
    }
    case TKind::FontStyles:
      return CheckFontStyles(def, p);
    case TKind::Text:
      break;
  }
  throw WrongKind(def, p);
}

TChecked Check(const TPropertyDef& def, const TProperty& p) {
  TChecked out;
  if (def.Kind == TKind::Text) {
    const auto* text = std::get_if<std::u16string>(&p.Value);
    if (!text)
      throw WrongKind(def, p);
    out.Text = *text;
    return out;
  }
  out.Number = CheckNumber(def, p);
  // These two kinds are stored in 32 bits, so 2147483648 is refused here. The others need no test:
  // character sets are limited already, Booleans are 0 or 1 and styles stay below 16.
  if ((def.Kind == TKind::Integer || def.Kind == TKind::Color) &&
      (out.Number < std::numeric_limits<std::int32_t>::min() ||
       out.Number > std::numeric_limits<std::int32_t>::max()))
    throw EReadError(p.Line, p.Name + " is out of range");
  return out;
}

// Def points into one of the constant tables above, so a kept form can hold on to it for as long
// as the program runs.
struct TPendingProperty {
  const TPropertyDef* Def;
  TChecked Value;
};

// Returns the properties in the order of the description, which is the order they are applied in,
// and throws at the first that is unknown, repeated or of the wrong kind.
std::vector<TPendingProperty> CheckProperties(const TObjectDesc& object,
                                              std::span<const TPropertyDef> defs) {
  std::vector<TPendingProperty> pending;
  for (const TProperty& p : object.Properties) {
    const TPropertyDef* def = nullptr;
    for (const TPropertyDef& d : defs)
      if (d.Name == p.Name)
        def = &d;
    if (!def)
      throw EReadError(p.Line, object.ClassName + " has no property '" + p.Name + "'");
    // The table entry's address identifies the property, so comparing pointers is enough to find a
    // repeat.
    for (const TPendingProperty& earlier : pending)
      if (earlier.Def == def)
        throw EReadError(p.Line, p.Name + " is given twice");
    pending.push_back({def, Check(*def, p)});
  }
  return pending;
}

std::u16string Widen(std::string_view ascii) {
  // Turns each char into one UTF-16 unit, which is right for ASCII only. The names passed here
  // were matched as identifiers, which hold nothing else.
  return std::u16string(ascii.begin(), ascii.end());
}

// A description read and checked: everything a form is built from, which can no longer fail.
struct TCheckedComponent {
  // The class points into a constant table, and the field is an index instead of a pointer, so a
  // kept form does not refer to the caller's list of published fields.
  const TComponentClass* Class;
  std::size_t Field;  // its index among the form class's published fields
  std::vector<TPendingProperty> Properties;
};
struct TCheckedForm {
  std::string Name;
  std::vector<TPendingProperty> Properties;
  std::vector<TCheckedComponent> Components;
};

// The description last checked, with what it was checked against: a plugin reads its one stored
// form at every load, and the same text for the same class and published fields checks the same.
class TCheckedForms {
 public:
  std::shared_ptr<const TCheckedForm> Find(std::string_view text, std::string_view formClass,
                                           std::span<const TPublishedField> published) {
    // The result is a shared pointer, so a form found here stays alive for its user even if
    // another thread puts a different one in its place.
    const std::scoped_lock lock(mutex_);
    return last_ && Matches(text, formClass, published) ? last_ : nullptr;
  }
  void Keep(std::string_view text, std::string_view formClass,
            std::span<const TPublishedField> published, std::shared_ptr<const TCheckedForm> form) {
    // The names are copied because the caller's list may be gone by the next lookup. This is done
    // before the lock is taken, to hold it for a shorter time.
    std::vector<std::pair<std::string, std::string>> fields;
    for (const TPublishedField& f : published)
      fields.emplace_back(f.Name, f.ClassName);
    const std::scoped_lock lock(mutex_);
    text_ = text;
    formClass_ = formClass;
    published_ = std::move(fields);
    last_ = std::move(form);
  }

 private:
  bool Matches(std::string_view text, std::string_view formClass,
               std::span<const TPublishedField> published) const {
    // The fields must agree in number and order too, as a checked component refers to its field by
    // index.
    if (text != text_ || formClass != formClass_ || published.size() != published_.size())
      return false;
    for (std::size_t i = 0; i < published.size(); ++i)
      if (published[i].Name != published_[i].first ||
          published[i].ClassName != published_[i].second)
        return false;
    return true;
  }

  std::mutex mutex_;
  std::string text_;
  std::string formClass_;
  std::vector<std::pair<std::string, std::string>> published_;
  std::shared_ptr<const TCheckedForm> last_;
};

TCheckedForms& CheckedForms() {
  // Created at the first call, and by the language's rules only once even if several threads get
  // here together.
  static TCheckedForms forms;
  return forms;
}

// The component `child` describes, with its properties checked; `earlier` are the components
// before it.
TCheckedComponent CheckComponent(const TObjectDesc& child, std::string_view formClass,
                                 std::span<const TPublishedField> published,
                                 const std::vector<TCheckedComponent>& earlier) {
  const TComponentClass* cls = nullptr;
  for (const TComponentClass& c : kComponentClasses)
    if (c.Name == child.ClassName)
      cls = &c;
  if (!cls)
    throw EReadError(child.Line, "unknown component class " + child.ClassName);
  // One past the last index means not found, which is tested after the loop.
  std::size_t field = published.size();
  for (std::size_t i = 0; i < published.size(); ++i)
    if (published[i].Name == child.Name)
      field = i;
  if (field == published.size())
    throw EReadError(child.Line, std::string(formClass) + " publishes no component " + child.Name);
  // Name and class must both match the published field, since the component will be handed to that
  // field's Assign.
  if (published[field].ClassName != child.ClassName)
    throw EReadError(child.Line, child.Name + " is a " + std::string(published[field].ClassName) +
                                     ", not a " + child.ClassName);
  // Keeps two components from claiming one field; together with CheckEveryPublished this pairs
  // components and fields one to one.
  for (const TCheckedComponent& e : earlier)
    if (e.Field == field)
      throw EReadError(child.Line, child.Name + " is given twice");
  return {cls, field, CheckProperties(child, cls->Properties)};
}

void CheckEveryPublished(const TObjectDesc& root, std::span<const TPublishedField> published,
                         const std::vector<TCheckedComponent>& components) {
  // A field without a component would not be assigned when the form is built, so its absence is an
  // error.
  for (std::size_t i = 0; i < published.size(); ++i) {
    bool found = false;
    for (const TCheckedComponent& c : components)
      found = found || c.Field == i;
    if (!found)
      throw EReadError(root.Line,
                       "the description has no component " + std::string(published[i].Name));
  }
}

TCheckedForm CheckForm(std::string_view text, std::string_view formClass,
                       std::span<const TPublishedField> published) {
  // Goes from syntax to the form's class, its properties, its components and lastly the fields
  // left over, so the error reported is the first in that order and not always the first in the
  // text.
  TObjectDesc root = TParser(text).ParseRoot();
  if (root.ClassName != formClass)
    throw EReadError(root.Line, "the description is of class " + root.ClassName + ", not " +
                                    std::string(formClass));
  TCheckedForm form{root.Name, CheckProperties(root, kFormProperties), {}};
  // The components checked so far are passed along, which lets CheckComponent find one given
  // twice.
  for (const TObjectDesc& child : root.Children)
    form.Components.push_back(CheckComponent(child, formClass, published, form.Components));
  CheckEveryPublished(root, published, form.Components);
  return form;
}

}  // namespace

// Builds the form's components from a checked description; the friend of TForm.
class TFormLoader {
 public:
  static void Load(TForm& form, std::string_view text, std::string_view formClass,
                   std::span<const TPublishedField> published) {
    std::shared_ptr<const TCheckedForm> checked = CheckedForms().Find(text, formClass, published);
    if (!checked) {
      // An error throws out of CheckForm before anything is kept or built, so a faulty description
      // is checked again at the next attempt and the form has not been touched.
      checked = std::make_shared<const TCheckedForm>(CheckForm(text, formClass, published));
      CheckedForms().Keep(text, formClass, published, checked);
    }
    // The caller's own list is used for building, so the Assign functions come from this call even
    // when the checked form was kept by an earlier one.
    Build(form, *checked, published);
  }

 private:
  // Makes every component before the form changes, so that a failure to make one leaves it
  // untouched; nothing after that can fail.
  static void Build(TForm& form, const TCheckedForm& checked,
                    std::span<const TPublishedField> published) {
    // Owns the new controls until the form takes them over; if making one throws, those already
    // made are freed with this list.
    std::vector<std::unique_ptr<TControl>> controls;
    for (const TCheckedComponent& c : checked.Components)
      controls.push_back(c.Class->Make());
    form.Name = Widen(checked.Name);
    for (const TPendingProperty& p : checked.Properties)
      p.Def->Apply(form, p.Value);
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const TCheckedComponent& c = checked.Components[i];
      // The index is valid for this list because the form was checked against fields of the same
      // number, names and classes.
      const TPublishedField& field = published[c.Field];
      controls[i]->Name = Widen(field.Name);
      for (const TPendingProperty& p : c.Properties)
        p.Def->Apply(*controls[i], p.Value);
      // Must come before the move below, which leaves controls[i] empty. The object itself stays
      // where it is, so what Assign was given still refers to the control the form then owns.
      field.Assign(form, *controls[i]);
      form.controls_.push_back(std::move(controls[i]));
    }
  }
};

void ReadForm(TForm& form, std::string_view text, std::string_view formClass,
              std::span<const TPublishedField> published) {
  // Goes through the loader class because adding to the form's controls_ takes a friend. An
  // EReadError from reading or checking passes through to the caller.
  TFormLoader::Load(form, text, formClass, published);
}

}  // namespace Vcl
