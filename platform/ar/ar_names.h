// Private to platform/ar.
// Member names of the AR enumerations, both ways, from one table per type.
#pragma once

#include <string_view>
#include <utility>

namespace morvelle {

template <class E, size_t N>
std::string_view NameIn(const std::pair<E, std::string_view> (&table)[N], E value) {
  for (const auto& [v, name] : table) {
    if (v == value) return name;
  }
  return "?";
}

template <class E, size_t N>
bool ParseName(const std::pair<E, std::string_view> (&table)[N], std::string_view text, E& out) {
  for (const auto& [v, name] : table) {
    if (name == text) {
      out = v;
      return true;
    }
  }
  return false;
}

}  // namespace morvelle
