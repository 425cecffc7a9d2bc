/*
 * Counts up from 1 and returns the first candidate that is free; nothing is created on disk, so
 * the name is not reserved.
 */
#include "platform/core/files.h"

#include <string>

namespace morvelle {

std::filesystem::path FirstFreeName(
    const std::filesystem::path& file, std::string_view tag,
    const std::function<bool(const std::filesystem::path&)>& taken) {
  for (int n = 1;; ++n) {
    std::filesystem::path candidate = file.string() + std::string(tag) + std::to_string(n);
    std::error_code ec;
    if (taken ? !taken(candidate) : !std::filesystem::exists(candidate, ec)) return candidate;
  }
}

}  // namespace morvelle
