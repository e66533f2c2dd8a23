/*
 * Keeps one compiled std::regex behind a shared const pointer, so copies of a pattern share it,
 * and passes search and match results through one helper that fills the caller's groups.
 */
#include "testsupport/Pattern.h"

#include <cstddef>
#include <regex>

namespace quarnel::testsupport {

struct TPattern::TCompiled {
  std::regex Expression;
};

namespace {

bool Found(bool found, const std::smatch& m, std::vector<std::string>* groups) {
  if (groups) {
    groups->clear();
    // The sub-matches point into the searched text, so str() copies them out; `a(b)?c` on "ac"
    // gives {"ac", ""}.
    if (found)
      for (std::size_t i = 0; i < m.size(); ++i)
        groups->push_back(m[i].str());
  }
  return found;
}

}  // namespace

TPattern::TPattern(const std::string& expression)
    : compiled_(std::make_shared<const TCompiled>(TCompiled{std::regex(expression)})) {}

bool TPattern::Search(const std::string& text, std::vector<std::string>* groups) const {
  std::smatch m;
  // Found takes m by reference, so it sees the filled result whatever the order of argument
  // evaluation.
  return Found(std::regex_search(text, m, compiled_->Expression), m, groups);
}

bool TPattern::Match(const std::string& text, std::vector<std::string>* groups) const {
  std::smatch m;
  return Found(std::regex_match(text, m, compiled_->Expression), m, groups);
}

std::string TPattern::Replace(const std::string& text, const std::string& with) const {
  // With `(a)(b)` and "$2$1", "ab" becomes "ba"; text without a match comes back unchanged.
  return std::regex_replace(text, compiled_->Expression, with);
}

}  // namespace quarnel::testsupport
