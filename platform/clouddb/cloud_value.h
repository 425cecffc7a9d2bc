// Values of the cloud tree: JSON with its types kept exactly (the boolean true and the text
// "True" are different values) and object members kept in the order they were written.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace morvelle {

/// A value of the tree. Null stands for "absent": writing null removes the value.
/// Converts implicitly from text, booleans, numbers and nlohmann::json.
using CloudValue = nlohmann::ordered_json;

/// Equal as JSON: same types (numbers by value), objects whatever their member order.
bool SameValue(const CloudValue& a, const CloudValue& b);

/// Compact JSON text of the value. Text that is not valid UTF-8 is written with U+FFFD in
/// place of the bad bytes rather than failing.
std::string ToJsonText(const CloudValue& value);

/// The value as text, the way the game reads a value: a text is itself, a boolean is
/// "True" or "False", a number is written in decimal, an object or array is compact JSON.
/// Nothing for an absent value.
std::optional<std::string> TextForm(const CloudValue& value);

}  // namespace morvelle
