// How the devices read a ticket switch: the value's text form ("True"/"False" for a JSON
// boolean, a text as itself), "true" or "false" in any letter case, surrounding white space
// ignored. Anything else (absent, "yes", a number) says nothing.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace morvelle {

inline std::optional<bool> ParseSwitchText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string s = *text;
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  if (s == "true") return true;
  if (s == "false") return false;
  return std::nullopt;
}

}  // namespace morvelle
