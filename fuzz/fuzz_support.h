// Shared by the fuzz targets: the input as text, and a private folder for targets whose
// reader takes a file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/core/log.h"

namespace morvelle::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// A folder of this process, made once and kept for the run.
inline const std::filesystem::path& WorkDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("morvelle-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

/// Writes the input to `file` (owner-only) and returns its path.
inline std::filesystem::path WriteInput(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return file;
}

/// Keeps the log quiet: lines go to a sink that drops them (with no sink, warnings and
/// errors would go to standard error on every run).
inline void QuietLog() {
  static const int sink = Log::AddSink([](const LogEntry&) {});
  (void)sink;
}

}  // namespace morvelle::fuzz
