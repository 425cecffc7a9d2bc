// JSON read from files the player or developer hands the game (--settings,
// --device, input scripts), with errors that name the file and line.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace morvelle {

/// The whole file as text; "FILE: cannot be read" when it cannot.
Result<std::string> ReadTextFile(const std::filesystem::path& file);

/// Parses `text` as one JSON value. `where` prefixes errors; `firstLine` is
/// the line `text` starts on, so errors read "WHERE:LINE: malformed JSON ...".
Result<nlohmann::json> ParseJson(std::string_view text, std::string_view where, int firstLine = 1);

/// Reads a file that must hold one JSON object.
Result<nlohmann::json> ReadJsonObjectFile(const std::filesystem::path& file);

}  // namespace morvelle
