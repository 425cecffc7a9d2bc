/*
 * Compares tree values and renders them as JSON or as the game's text, TextForm leaving numbers,
 * arrays and objects to ToJsonText.
 */
#include "platform/clouddb/cloud_value.h"

namespace morvelle {

bool SameValue(const CloudValue& a, const CloudValue& b) {
  if (a.is_object() && b.is_object()) {
    // With equal sizes, finding each member of a in b also shows that b has no extra ones.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      const auto other = b.find(key);
      if (other == b.end() || !SameValue(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!SameValue(a[i], b[i])) return false;
    }
    return true;
  }
  // Integers and floats have different type() values, so 1 and 1.0 would fail the type test below.
  if (a.is_number() && b.is_number()) return a == b;
  return a.type() == b.type() && a == b;
}

std::string ToJsonText(const CloudValue& value) {
  return value.dump(-1, ' ', false, CloudValue::error_handler_t::replace);
}

std::optional<std::string> TextForm(const CloudValue& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  return ToJsonText(value);
}

}  // namespace morvelle
