// The page's key codes in the desktop game's key names. Codes name the key's
// place on the keyboard, not its letter, so WASD play is the same on every
// layout.
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "frontend/web_frontend.h"

namespace morvelle::frontend {

// Tries the patterned families first (letters, digits, function keys), then the table of exact
// names. A code that matches neither, such as "Numpad1" or an empty string, gives an empty string.
std::string KeyNameOfCode(const std::string& code) {
  const auto starts = [&code](std::string_view prefix) {
    // The size must exceed the prefix, so a bare "Key" or "Digit" does not match.
    return code.size() > prefix.size() && code.compare(0, prefix.size(), prefix) == 0;
  };
  // The exact length is checked before the index is read: "KeyA" gives "a", while "Key" or "KeyAB"
  // falls through.
  if (starts("Key") && code.size() == 4 && std::isupper(static_cast<unsigned char>(code[3]))) {
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(code[3]))));
  }
  if (starts("Digit") && code.size() == 6 && std::isdigit(static_cast<unsigned char>(code[5]))) {
    return std::string(1, code[5]);
  }
  // One or two digits may follow the F, so "F5" gives "f5" and "F12" gives "f12"; the number
  // itself is not range-checked.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' &&
      std::isdigit(static_cast<unsigned char>(code[1])) &&
      (code.size() == 2 || std::isdigit(static_cast<unsigned char>(code[2])))) {
    return "f" + code.substr(1);
  }
  // Matched whole and case-sensitively. The array size has to grow with each added entry, or the
  // code does not compile.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kNamed = {{
      {"Space", "space"},
      {"Enter", "return"},
      {"NumpadEnter", "keypad enter"},
      {"Escape", "escape"},
      {"Tab", "tab"},
      {"Backspace", "backspace"},
      {"Delete", "delete"},
      {"ArrowUp", "up"},
      {"ArrowDown", "down"},
      {"ArrowLeft", "left"},
      {"ArrowRight", "right"},
      {"ShiftLeft", "left shift"},
      {"ShiftRight", "right shift"},
      {"ControlLeft", "left ctrl"},
      {"ControlRight", "right ctrl"},
      {"AltLeft", "left alt"},
      {"AltRight", "right alt"},
      {"Home", "home"},
      {"End", "end"},
      {"PageUp", "pageup"},
      {"PageDown", "pagedown"},
      {"Minus", "-"},
      {"Equal", "="},
      {"Comma", ","},
  }};
  for (const auto& [from, to] : kNamed) {
    if (code == from) return std::string(to);
  }
  return "";
}

}  // namespace morvelle::frontend
