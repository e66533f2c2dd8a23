// The contract level's results: readable text on stdout, and the files CI systems read (JUnit
// XML, JSON), each written whole or not at all.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "contract/Check.h"

namespace quarnel::validator::contract {

struct TCheckOutcome {
  std::string Name;
  TVerdict Verdict;
  double Seconds = 0;
};

struct TRunReport {
  std::string Plugin;
  std::string Identity;  // what RegisterUserPlugin gave: name, version, vendor
  std::vector<TCheckOutcome> Checks;
  bool Passed() const;
};

// One line a check (PASS or FAIL, the name, what it found) with a failure's details indented;
// with `onlyFailed` nothing for a passed check.
std::string CheckText(const TCheckOutcome& check, bool onlyFailed);
// "verdict: PASS (0 of 7 check(s) failed)".
std::string VerdictText(const TRunReport& report);
// Every check's text, then the verdict.
std::string TextReport(const TRunReport& report, bool onlyFailed);
// A JUnit XML test suite, one test case a check (a failure with its finding and details).
std::string JUnitReport(const TRunReport& report, std::string_view timestamp,
                        std::string_view hostname);
std::string JsonReport(const TRunReport& report);

// Text escaped for XML character data and attribute values; JSON string contents.
std::string XmlEscaped(std::string_view text);
std::string JsonEscaped(std::string_view text);

}  // namespace quarnel::validator::contract
