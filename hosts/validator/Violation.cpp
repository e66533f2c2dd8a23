/*
 * Builds violation records and the joined lists their messages may quote; a list that is empty or
 * holds only empty strings reads "none".
 */
#include "validator/Violation.h"

#include <utility>

namespace quarnel::validator {

TViolation Violation(std::string category, std::string message) {
  TViolation v;
  v.Category = std::move(category);
  v.Message = std::move(message);
  return v;
}

std::string Join(std::span<const std::string> items) {
  std::string out;
  for (const std::string& item : items)
    out += (out.empty() ? "" : ", ") + item;
  return out.empty() ? "none" : out;
}

}  // namespace quarnel::validator
