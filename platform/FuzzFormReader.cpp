// quarnel-form-fuzz: the libFuzzer target of the stored-form reader. Each input is read as the
// description of a form with one published button. The reader either builds the whole form or
// throws EReadError and leaves it untouched; anything else (another exception, a crash, a
// sanitizer report) is a finding, and so is a form built without its button.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sdk/VclControls.h"

namespace {

class TFuzzForm : public Vcl::TForm {
 public:
  static constexpr std::string_view ClassName = "TFormQuarnellResource";
  static const Vcl::TPublishedField Published[1];
  Vcl::TBitBtn* buttonQuarnel = nullptr;
};

const Vcl::TPublishedField TFuzzForm::Published[1] = {
    {"buttonQuarnel", "TBitBtn",
     [](Vcl::TForm& form, Vcl::TControl& component) {
       static_cast<TFuzzForm&>(form).buttonQuarnel = static_cast<Vcl::TBitBtn*>(&component);
     }},
};

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "quarnel-form-fuzz: %s\n", what);
  std::abort();
}

}  // namespace

// Called by libFuzzer, and by the corpus replay of the tests (cmake/FuzzReplay.cpp).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TFuzzForm form;
  try {
    Vcl::ReadForm(form, text, TFuzzForm::ClassName, TFuzzForm::Published);
  } catch (const Vcl::EReadError&) {
    if (form.buttonQuarnel || !form.Controls().empty() || !form.Name.empty())
      Finding("a description that failed changed the form");
    return 0;
  }
  if (!form.buttonQuarnel || form.Controls().size() != 1 ||
      form.Controls()[0].get() != form.buttonQuarnel)
    Finding("a form was built without exactly its published button");
  return 0;
}
