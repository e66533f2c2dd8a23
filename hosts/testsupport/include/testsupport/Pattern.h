// Regular expressions for the hosts' tests: the standard library's (ECMAScript grammar), compiled
// in the test support library so that a test source that matches output against one does not
// instantiate <regex> itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quarnel::testsupport {

class TPattern {
 public:
  // Throws std::regex_error for an expression that does not parse.
  explicit TPattern(const std::string& expression);

  // Whether the expression matches somewhere in `text`, or all of it; on a match `groups` (when
  // given) gets the whole match and then each group, an unmatched group as an empty text, and on
  // none it is emptied.
  [[nodiscard]] bool Search(const std::string& text,
                            std::vector<std::string>* groups = nullptr) const;
  [[nodiscard]] bool Match(const std::string& text,
                           std::vector<std::string>* groups = nullptr) const;
  // `text` with every match replaced by `with` (std::regex_replace's format).
  [[nodiscard]] std::string Replace(const std::string& text, const std::string& with) const;

 private:
  struct TCompiled;
  std::shared_ptr<const TCompiled> compiled_;
};

}  // namespace quarnel::testsupport
