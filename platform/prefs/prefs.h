// Process-wide access to the preference store for the game's components:
// `Prefs::GetInt("MoneyAmount")`. The application installs the store it opened; until then,
// and after Install(nullptr), a process-wide in-memory store answers, so game code never
// needs a file to run. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/prefs/prefs_store.h"

namespace morvelle::Prefs {

/// The installed store, or the process-wide in-memory one.
PrefsStore& Current();
/// Makes store the current one; the caller keeps ownership. nullptr returns to memory.
void Install(PrefsStore* store);
/// Returns to memory if store is the installed one (a store does this when destroyed).
void Uninstall(const PrefsStore* store);

int32_t GetInt(std::string_view key);
float GetFloat(std::string_view key);
std::string GetString(std::string_view key);
bool HasKey(std::string_view key);
void SetInt(std::string_view key, int32_t value);
void SetFloat(std::string_view key, float value);
void SetString(std::string_view key, std::string_view value);
void DeleteKey(std::string_view key);
void DeleteAll();
/// Writes every pending change now (PrefsStore::Flush).
Status Save();

}  // namespace morvelle::Prefs
