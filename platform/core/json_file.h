// JSON read from files the player or developer hands the game (--settings,
// --device, input scripts, scenes) and from values other programs wrote (the
// cloud tree, the prefs store), with errors that name the file and line.
// Nothing here throws: numbers that overflow, nesting without end and files
// without end all come back as errors.
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace morvelle {

/// Largest file ReadTextFile takes by default. Scenes are the largest files the
/// game reads and stay far below it; an endless file (/dev/zero) stops here.
inline constexpr size_t kMaxTextFileBytes = size_t{32} << 20;

/// Deepest nesting of arrays and objects ParseJson accepts. Deeper values are
/// refused before they are built, so code that walks a value by recursion
/// (dumping it, comparing it, building scene objects from it) cannot run out
/// of stack.
inline constexpr int kMaxJsonDepth = 200;

/// The whole file as text; "FILE: cannot be read" when it cannot, "FILE: not a regular
/// file" for a FIFO, a device or a socket (refused before reading, so none can hang the
/// game), "FILE: larger than N bytes" when it does not end within `maxBytes`. Every file
/// the game and its tools are handed is read through here.
Result<std::string> ReadTextFile(const std::filesystem::path& file,
                                 size_t maxBytes = kMaxTextFileBytes);

/// Parses `text` as one JSON value. `where` prefixes errors; `firstLine` is
/// the line `text` starts on, so errors read "WHERE:LINE: malformed JSON ...",
/// "WHERE:LINE: number out of range (1e400)" or "WHERE:LINE: nested deeper than
/// 200 levels".
Result<nlohmann::json> ParseJson(std::string_view text, std::string_view where, int firstLine = 1);

/// The same, keeping object members in the order written.
Result<nlohmann::ordered_json> ParseOrderedJson(std::string_view text, std::string_view where,
                                                int firstLine = 1);

/// Reads a file that must hold one JSON object.
Result<nlohmann::json> ReadJsonObjectFile(const std::filesystem::path& file,
                                          size_t maxBytes = kMaxTextFileBytes);

/// True when `value` is a number a 32-bit float holds (finite and within its range), so a
/// conversion to float neither overflows nor turns into infinity.
bool FitsFloat(const nlohmann::json& value);
bool FitsFloat(const nlohmann::ordered_json& value);

}  // namespace morvelle
