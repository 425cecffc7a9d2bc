#include "platform/core/json_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace morvelle {
namespace {

// nlohmann's messages start "[json.exception.parse_error.101] parse error at
// line 1, column 5: "; the line is ours to give, so keep the column and the
// reason only.
std::string ParseReason(const nlohmann::json::parse_error& e) {
  const std::string what = e.what();
  const size_t column = what.find("column ");
  if (column != std::string::npos) return what.substr(column);
  const size_t colon = what.find(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

}  // namespace

Result<std::string> ReadTextFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    return Error{fmt::format("{}: is a folder, not a file", file.string())};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{fmt::format("{}: cannot be read", file.string())};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Error{fmt::format("{}: cannot be read", file.string())};
  return text.str();
}

Result<nlohmann::json> ParseJson(std::string_view text, std::string_view where, int firstLine) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The byte offset points just past the offending character.
    const size_t upto = std::min<size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    const auto line =
        firstLine +
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(upto), '\n');
    return Error{fmt::format("{}:{}: malformed JSON ({})", where, line, ParseReason(e))};
  }
}

Result<nlohmann::json> ReadJsonObjectFile(const std::filesystem::path& file) {
  Result<std::string> text = ReadTextFile(file);
  if (!text) return Error{text.error()};
  Result<nlohmann::json> json = ParseJson(text.value(), file.string());
  if (!json) return json;
  if (!json.value().is_object()) {
    // Point at the line where the value starts.
    const std::string& t = text.value();
    const size_t start = std::min(t.find_first_not_of(" \t\r\n"), t.size());
    const auto line =
        1 + std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(start), '\n');
    return Error{fmt::format("{}:{}: must hold a JSON object {{...}}, not {}", file.string(), line,
                             json.value().type_name())};
  }
  return json;
}

}  // namespace morvelle
