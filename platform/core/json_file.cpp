#include "platform/core/json_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace morvelle {
namespace {

int LineAt(std::string_view text, size_t offset, int firstLine) {
  const size_t upto = std::min(offset, text.size());
  return firstLine + static_cast<int>(std::count(
                         text.begin(), text.begin() + static_cast<std::ptrdiff_t>(upto), '\n'));
}

// nlohmann's messages start "[json.exception.parse_error.101] parse error at
// line 1, column 5: "; the line is ours to give, so keep the column and the
// reason only.
std::string ParseReason(const std::string& what) {
  const size_t column = what.find("column ");
  if (column != std::string::npos) return what.substr(column);
  const size_t colon = what.find(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

// The offset at which nesting first goes deeper than kMaxJsonDepth, or npos. Brackets inside
// strings do not count; a malformed text is left for the parser to report.
size_t TooDeepAt(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

// Builds the value as nlohmann's own parser does, but keeps the position and the
// exception of the first error instead of throwing it (a number that overflows
// is reported through the same path as a syntax error).
template <class J>
class RecordingParser : public nlohmann::detail::json_sax_dom_parser<J> {
 public:
  explicit RecordingParser(J& root) : nlohmann::detail::json_sax_dom_parser<J>(root, false) {}

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& ex) {
    failed = true;
    errorPosition = position;
    errorToken = token;
    errorId = ex.id;
    errorWhat = ex.what();
    return false;
  }

  bool failed = false;
  size_t errorPosition = 0;
  std::string errorToken;
  int errorId = 0;
  std::string errorWhat;
};

template <class J>
Result<J> ParseAs(std::string_view text, std::string_view where, int firstLine) {
  if (const size_t deep = TooDeepAt(text); deep != std::string_view::npos) {
    return Error{fmt::format("{}:{}: nested deeper than {} levels", where,
                             LineAt(text, deep, firstLine), kMaxJsonDepth)};
  }
  J root;
  RecordingParser<J> parser(root);
  try {
    J::sax_parse(text.begin(), text.end(), &parser);
  } catch (const std::exception& e) {
    // The parser reports through parse_error; anything else (memory) is still an error.
    return Error{fmt::format("{}:{}: cannot be parsed ({})", where, firstLine, e.what())};
  }
  if (!parser.failed) return root;
  // The position points just past the offending character.
  const int line = LineAt(text, parser.errorPosition > 0 ? parser.errorPosition - 1 : 0, firstLine);
  if (parser.errorId == 406) {
    return Error{fmt::format("{}:{}: number out of range ({})", where, line, parser.errorToken)};
  }
  return Error{
      fmt::format("{}:{}: malformed JSON ({})", where, line, ParseReason(parser.errorWhat))};
}

template <class J>
bool FitsFloatAs(const J& value) {
  if (!value.is_number()) return false;
  const double v = value.template get<double>();
  return std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

}  // namespace

Result<std::string> ReadTextFile(const std::filesystem::path& file, size_t maxBytes) {
  // Opened without waiting and checked before a byte is read: a FIFO would wait for a writer
  // for ever, and a device or a socket is no file the game keeps.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Error{fmt::format("{}: cannot be read", file.string())};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Error{fmt::format("{}: cannot be read", file.string())};
  if (S_ISDIR(info.st_mode))
    return Error{fmt::format("{}: is a folder, not a file", file.string())};
  if (!S_ISREG(info.st_mode)) {
    return Error{fmt::format("{}: not a regular file (a FIFO, a device or a socket); not read",
                             file.string())};
  }
  // Read in pieces up to one byte past the limit, so a file that grows while read stops there.
  std::string text;
  char buffer[1 << 16];
  while (text.size() <= maxBytes) {
    const size_t want = std::min(sizeof buffer, maxBytes + 1 - text.size());
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error{fmt::format("{}: cannot be read", file.string())};
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  if (text.size() > maxBytes) {
    return Error{fmt::format("{}: larger than {} bytes; not read", file.string(), maxBytes)};
  }
  return text;
}

Result<nlohmann::json> ParseJson(std::string_view text, std::string_view where, int firstLine) {
  return ParseAs<nlohmann::json>(text, where, firstLine);
}

Result<nlohmann::ordered_json> ParseOrderedJson(std::string_view text, std::string_view where,
                                                int firstLine) {
  return ParseAs<nlohmann::ordered_json>(text, where, firstLine);
}

Result<nlohmann::json> ReadJsonObjectFile(const std::filesystem::path& file, size_t maxBytes) {
  Result<std::string> text = ReadTextFile(file, maxBytes);
  if (!text) return Error{text.error()};
  Result<nlohmann::json> json = ParseJson(text.value(), file.string());
  if (!json) return json;
  if (!json.value().is_object()) {
    // Point at the line where the value starts.
    const std::string& t = text.value();
    const size_t start = std::min(t.find_first_not_of(" \t\r\n"), t.size());
    return Error{fmt::format("{}:{}: must hold a JSON object {{...}}, not {}", file.string(),
                             LineAt(t, start, 1), json.value().type_name())};
  }
  return json;
}

bool FitsFloat(const nlohmann::json& value) { return FitsFloatAs(value); }
bool FitsFloat(const nlohmann::ordered_json& value) { return FitsFloatAs(value); }

}  // namespace morvelle
