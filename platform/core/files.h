// Private to platform and app: the engine's start-up, stores and backends.
// Small file-system helpers shared by the stores that keep files in the data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace morvelle {

/// The first "<file><tag>1", "<file><tag>2", ... that is not taken; by default a name is
/// taken when something exists there. Used to set a damaged file aside without overwriting
/// an earlier one.
std::filesystem::path FirstFreeName(
    const std::filesystem::path& file, std::string_view tag,
    const std::function<bool(const std::filesystem::path&)>& taken = {});

}  // namespace morvelle
