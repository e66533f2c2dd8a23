/*
 * Turns the outcomes of a run into plain text, JUnit XML or JSON. Each renderer reads a finished
 * TRunReport and returns a string; nothing is written out here and no state is kept between calls.
 * Passed, the verdict line and the XML header all count through Failures, so the formats agree on
 * the result. Strings taken from the report pass through the escaper of their format before they
 * go into XML or JSON.
 */
#include "contract/Report.h"

#include <cstdio>

namespace quarnel::validator::contract {
namespace {

// Rounds to milliseconds: 1.23456 becomes "1.235". The result has no unit, so JSON can take it as
// a bare number.
std::string Seconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
  return buffer;
}

std::size_t Failures(const TRunReport& report) {
  std::size_t failed = 0;
  for (const TCheckOutcome& check : report.Checks)
    failed += check.Verdict.Passed ? 0 : 1;
  return failed;
}

// The sum of the checks' own times, which need not be the time the whole run took.
double TotalSeconds(const TRunReport& report) {
  double total = 0;
  for (const TCheckOutcome& check : report.Checks)
    total += check.Seconds;
  return total;
}

}  // namespace

// A report without checks passes, as it has no failure.
bool TRunReport::Passed() const {
  return Failures(*this) == 0;
}

// Gives an empty string for a check that is filtered out, so callers can append the result without
// testing it. Details are shown for failed checks only, indented under the line they belong to.
std::string CheckText(const TCheckOutcome& check, bool onlyFailed) {
  if (onlyFailed && check.Verdict.Passed)
    return {};
  std::string text =
      (check.Verdict.Passed ? "PASS " : "FAIL ") + check.Name + ": " + check.Verdict.Line + "\n";
  if (!check.Verdict.Passed)
    for (const std::string& line : check.Verdict.Details)
      text += "    " + line + "\n";
  return text;
}

std::string VerdictText(const TRunReport& report) {
  const std::size_t failed = Failures(report);
  return std::string("verdict: ") + (failed == 0 ? "PASS" : "FAIL") + " (" +
         std::to_string(failed) + " of " + std::to_string(report.Checks.size()) +
         " check(s) failed)\n";
}

// The filter hides passed checks from the list only; the verdict line still counts them, as in "1
// of 9 check(s) failed".
std::string TextReport(const TRunReport& report, bool onlyFailed) {
  std::string text;
  for (const TCheckOutcome& check : report.Checks)
    text += CheckText(check, onlyFailed);
  return text + VerdictText(report);
}

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again: "a<b" becomes "a&lt;b". Bytes from 0x80 up are copied as they are, which keeps UTF-8
// sequences whole; the cast to unsigned char is what keeps them out of the control character test
// where char is signed.
std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters are not allowed in XML 1.0 at all, but for tab and line breaks.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += '?';
        else
          out += c;
    }
  }
  return out;
}

std::string JsonEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

// The time and host name come from the caller, so the same arguments give the same text. Every
// check that did not pass is written as a failure, which is why errors is a constant 0.
std::string JUnitReport(const TRunReport& report, std::string_view timestamp,
                        std::string_view hostname) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuite name=\"quarnel-validate.contract\" timestamp=\"" + XmlEscaped(timestamp) +
         "\" hostname=\"" + XmlEscaped(hostname) + "\" tests=\"" +
         std::to_string(report.Checks.size()) + "\" failures=\"" +
         std::to_string(Failures(report)) + "\" errors=\"0\" time=\"" +
         Seconds(TotalSeconds(report)) + "\">\n";
  xml += "  <properties>\n";
  xml += "    <property name=\"plugin\" value=\"" + XmlEscaped(report.Plugin) + "\"/>\n";
  xml += "    <property name=\"identity\" value=\"" + XmlEscaped(report.Identity) + "\"/>\n";
  xml += "  </properties>\n";
  for (const TCheckOutcome& check : report.Checks) {
    xml += "  <testcase name=\"" + XmlEscaped(check.Name) +
           "\" classname=\"quarnel-validate.contract\" time=\"" + Seconds(check.Seconds) + "\"";
    if (check.Verdict.Passed) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n    <failure type=\"" + XmlEscaped(check.Name) + "\" message=\"" +
           XmlEscaped(check.Verdict.Line) + "\">";
    for (const std::string& line : check.Verdict.Details)
      xml += XmlEscaped(line) + "\n";
    xml += "</failure>\n  </testcase>\n";
  }
  xml += "  <system-out/>\n  <system-err/>\n</testsuite>\n";
  return xml;
}

std::string JsonReport(const TRunReport& report) {
  std::string json = "{\n  \"plugin\": \"" + JsonEscaped(report.Plugin) +
                     "\",\n  \"identity\": \"" + JsonEscaped(report.Identity) +
                     "\",\n  \"verdict\": \"" + (report.Passed() ? "PASS" : "FAIL") +
                     "\",\n  \"checks\": [";
  for (std::size_t i = 0; i < report.Checks.size(); ++i) {
    const TCheckOutcome& check = report.Checks[i];
    // The comma goes before each element but the first, as JSON allows none after the last.
    json += std::string(i ? "," : "") + "\n    {\"name\": \"" + JsonEscaped(check.Name) +
            "\", \"result\": \"" + (check.Verdict.Passed ? "PASS" : "FAIL") +
            "\", \"seconds\": " + Seconds(check.Seconds) + ", \"line\": \"" +
            JsonEscaped(check.Verdict.Line) + "\", \"details\": [";
    for (std::size_t j = 0; j < check.Verdict.Details.size(); ++j)
      json += std::string(j ? ", " : "") + "\"" + JsonEscaped(check.Verdict.Details[j]) + "\"";
    json += "]}";
  }
  json += "\n  ]\n}\n";
  return json;
}

}  // namespace quarnel::validator::contract
