// The platform's reader of stored form descriptions, and the plugin's own description.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ribbon/QuarnellResource.h"
#include "sdk/VclControls.h"

namespace quarnel_test {
namespace {

using Quarnel::TFormQuarnellResource;

// Feeds form descriptions to the platform's reader and checks the form it builds or the error it
// raises. The good text is the plugin's own stored description, read from the source tree at run
// time; if it cannot be opened, the result is empty and the reads fail. Read checks a text against
// the class name and published fields of TFormQuarnellResource. The malformed cases are mostly
// that same text with one replacement, and each names the line of its error, so an edit that moves
// lines in the stored description also moves the numbers expected here.
std::string StoredDescription() {
  std::ifstream in(QUARNEL_SOURCE_DIR "/plugin/ribbon/QuarnellResource.dfm", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The class named in the text must equal ClassName, and Published ties a component to its field in
// the form, here buttonQuarnel. A mismatch in either raises EReadError.
void Read(TFormQuarnellResource& form, const std::string& text) {
  Vcl::ReadForm(form, text, TFormQuarnellResource::ClassName, TFormQuarnellResource::Published);
}

TEST(FormReader, StoredDescriptionBuildsTheFormAndItsButton) {
  TFormQuarnellResource form;
  Read(form, StoredDescription());
  EXPECT_EQ(form.Name, u"FormQuarnellResource");
  EXPECT_EQ(form.Caption, u"FormQuarnellResource");
  EXPECT_EQ(form.ClientHeight, 114);
  EXPECT_EQ(form.ClientWidth, 248);
  EXPECT_EQ(form.Color, Vcl::clBtnFace);
  EXPECT_EQ(form.Font.Charset, Vcl::DEFAULT_CHARSET);
  EXPECT_EQ(form.Font.Color, Vcl::clWindowText);
  EXPECT_EQ(form.Font.Height, -11);
  EXPECT_EQ(form.Font.Name, u"Tahoma");
  // The empty set, written [] in the description, reads as 0.
  EXPECT_EQ(form.Font.Style, 0);
  EXPECT_FALSE(form.OldCreateOrder);
  EXPECT_EQ(form.PixelsPerInch, 96);
  EXPECT_EQ(form.TextHeight, 13);
  EXPECT_FALSE(form.Visible);
  // Stops the test on a null button, which is dereferenced below.
  ASSERT_NE(form.buttonQuarnel, nullptr);
  ASSERT_EQ(form.Controls().size(), 1u);
  // The form owns the button through Controls(), and buttonQuarnel is a plain pointer to that same
  // object. It is valid only as long as the form lives.
  EXPECT_EQ(form.Controls()[0].get(), form.buttonQuarnel);
  const Vcl::TBitBtn& b = *form.buttonQuarnel;
  EXPECT_EQ(b.Name, u"buttonQuarnel");
  EXPECT_EQ(b.Left, 8);
  EXPECT_EQ(b.Top, 8);
  EXPECT_EQ(b.Width, 169);
  EXPECT_EQ(b.Height, 25);
  EXPECT_EQ(b.Caption, u"Start control of vehicle in front");
  EXPECT_EQ(b.TabOrder, 0);
  EXPECT_TRUE(b.Enabled);
  // The description binds no click handler. The plugin attaches its own once it has an object to
  // bind it to.
  EXPECT_TRUE(b.OnClick.IsEmpty());
}

TEST(FormReader, StringsJoinQuotedPartsCharacterCodesAndUtf8) {
  TFormQuarnellResource form;
  // The button has to be present even in a test about strings, since a published component missing
  // from the text is an error.
  Read(form,
       "object F: TFormQuarnellResource\n"
       "  Caption = 'It''s '#8594' '#65306'x''MSP\xE3\x82\xB4'\n"
       "  object buttonQuarnel: TBitBtn\n"
       "  end\n"
       "end\n");
  // The parts join without a separator. A doubled quote gives one quote, #8594 is U+2192, #65306
  // is U+FF1A, and the bytes E3 82 B4 decode as UTF-8 to U+30B4.
  EXPECT_EQ(form.Caption, u"It's \u2192 \uFF1Ax'MSP\u30B4");
}

// The reader keeps the description it last checked: a description read again builds a form of
// its own, and the same text is checked afresh against another form class's published fields.
TEST(FormReader, ADescriptionReadAgainBuildsAFormOfItsOwn) {
  TFormQuarnellResource first, second;
  Read(first, StoredDescription());
  // Changes the first form's button, so that a control or caption shared between the two reads
  // would show in the second form.
  first.buttonQuarnel->Caption = u"changed";
  Read(second, StoredDescription());
  ASSERT_NE(second.buttonQuarnel, nullptr);
  EXPECT_NE(second.buttonQuarnel, first.buttonQuarnel);
  EXPECT_EQ(second.buttonQuarnel->Caption, u"Start control of vehicle in front");
  EXPECT_EQ(second.Name, u"FormQuarnellResource");
  EXPECT_EQ(second.ClientWidth, 248);
}

TEST(FormReader, TheSameTextIsCheckedAgainstEachFormClassesPublishedFields) {
  TFormQuarnellResource form;
  // This read succeeds first, so the text has already been checked once when the mismatching field
  // lists are tried on it.
  Read(form, StoredDescription());
  // The right component name with another class.
  static const Vcl::TPublishedField otherClass[1] = {
      {"buttonQuarnel", "TButton", [](Vcl::TForm&, Vcl::TControl&) {}}};
  // The right class with another name. Either difference alone must be refused.
  static const Vcl::TPublishedField otherName[1] = {
      {"buttonOther", "TBitBtn", [](Vcl::TForm&, Vcl::TControl&) {}}};
  for (std::span<const Vcl::TPublishedField> published :
       {std::span(otherClass), std::span(otherName)}) {
    TFormQuarnellResource other;
    EXPECT_THROW(
        Vcl::ReadForm(other, StoredDescription(), TFormQuarnellResource::ClassName, published),
        Vcl::EReadError);
    // The refusal comes before a control is added to the form.
    EXPECT_TRUE(other.Controls().empty());
  }
  // The same form object takes a refused read and then a good one, so a failed read must leave
  // nothing behind that hinders the next.
  TFormQuarnellResource again;
  EXPECT_THROW(
      Vcl::ReadForm(again, StoredDescription(), "TOtherForm", TFormQuarnellResource::Published),
      Vcl::EReadError);
  Read(again, StoredDescription());
  EXPECT_NE(again.buttonQuarnel, nullptr);
}

// One broken description and the error it must raise. The name also becomes the name of the test.
struct MalformedCase {
  const char* Name;
  std::string Text;
  // Counted from 1. A value of 0 marks an error that belongs to no line, and the prefix check is
  // then skipped.
  int Line;
  const char* Message;  // a part of the error text
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
// raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) {
  *os << c.Name;
}

class MalformedDescription : public ::testing::TestWithParam<MalformedCase> {};

// Replaces the first occurrence only. If the text sought is missing, the description comes back
// unchanged and valid, and the case then fails with "read without error".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

TEST_P(MalformedDescription, IsRejectedNamingTheLineAndTheFormIsLeftUntouched) {
  const MalformedCase& c = GetParam();
  TFormQuarnellResource form;
  try {
    Read(form, c.Text);
    // FAIL returns from the test, so the checks on the form below run only after a rejection.
    FAIL() << "read without error";
  } catch (const Vcl::EReadError& e) {
    EXPECT_EQ(e.Line(), c.Line) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    if (c.Line > 0) {
      EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.Line) + ": ", 0), 0u)
          << e.what();
    }
  }
  EXPECT_EQ(form.buttonQuarnel, nullptr);
  EXPECT_TRUE(form.Controls().empty());
  EXPECT_TRUE(form.Caption.empty());
  EXPECT_TRUE(form.Name.empty());
  EXPECT_EQ(form.ClientWidth, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedDescription,
    ::testing::Values(
        MalformedCase{"Empty", "", 0, "empty"},
        MalformedCase{"WrongFormClass",
                      Replace(StoredDescription(), ": TFormQuarnellResource", ": TForm"), 1,
                      "not TFormQuarnellResource"},
        MalformedCase{"UnknownProperty",
                      Replace(StoredDescription(), "  TextHeight = 13", "  TextHight = 13"), 15,
                      "no property 'TextHight'"},
        MalformedCase{"WrongValueKind",
                      Replace(StoredDescription(), "Width = 169", "Width = 'wide'"), 19,
                      "Width expects an integer"},
        MalformedCase{"UnknownIdentifier", Replace(StoredDescription(), "clBtnFace", "clBtnFaec"),
                      7, "unknown value 'clBtnFaec'"},
        MalformedCase{"UnterminatedString", Replace(StoredDescription(), "'Tahoma'", "'Tahoma"), 11,
                      "unterminated string"},
        MalformedCase{"MissingEnd", Replace(StoredDescription(), "  end\nend\n", "  end\n"), 23,
                      "ends before the 'end' of FormQuarnellResource"},
        MalformedCase{"TextAfterEnd", StoredDescription() + "end\n", 25, "after the final 'end'"},
        MalformedCase{"UnknownComponentClass",
                      Replace(StoredDescription(), ": TBitBtn", ": TSpeedButton"), 16,
                      "unknown component class TSpeedButton"},
        MalformedCase{
            "UnpublishedComponent",
            Replace(StoredDescription(), "buttonQuarnel: TBitBtn", "buttonOther: TBitBtn"), 16,
            "publishes no component buttonOther"},
        MalformedCase{"MissingComponent", "object F: TFormQuarnellResource\n  Left = 0\nend\n", 1,
                      "no component buttonQuarnel"},
        MalformedCase{"DuplicateProperty",
                      Replace(StoredDescription(), "  Top = 8\n", "  Top = 8\n    Top = 9\n"), 19,
                      "Top is given twice"},
        MalformedCase{"PropertyAfterComponent",
                      Replace(StoredDescription(), "  end\nend\n", "  end\n  Left = 1\nend\n"), 24,
                      "must come before its components"},
        MalformedCase{"IntegerOutOfRange",
                      Replace(StoredDescription(), "Height = 25", "Height = 99999999999"), 20,
                      "out of range"},
        MalformedCase{"MalformedInteger",
                      Replace(StoredDescription(), "Height = 25", "Height = 25px"), 20,
                      "malformed integer"},
        MalformedCase{"BadSet",
                      Replace(StoredDescription(), "Font.Style = []", "Font.Style = [fsBold,]"), 12,
                      "must not end with a comma"},
        MalformedCase{"UnknownFontStyle",
                      Replace(StoredDescription(), "Font.Style = []", "Font.Style = [fsBlink]"), 12,
                      "unknown font style 'fsBlink'"},
        MalformedCase{"NoEquals", Replace(StoredDescription(), "Left = 8", "Left 8"), 17,
                      "expected 'Property = value'"},
        MalformedCase{"BadUtf8", Replace(StoredDescription(), "'Tahoma'", "'Tah\xC3oma'"), 11,
                      "not valid UTF-8"},
        MalformedCase{"BadCharacterCode",
                      Replace(StoredDescription(), "'Tahoma'", "'Tahoma'#70000"), 11,
                      "character code"},
        MalformedCase{"NestedComponent",
                      Replace(StoredDescription(), "    TabOrder = 0\n",
                              "    TabOrder = 0\n    object inner: TBitBtn\n    end\n"),
                      23, "cannot be nested"}),
    [](const auto& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace quarnel_test
