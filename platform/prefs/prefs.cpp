/*
 * Forwards each call to whichever store Current picks at that moment, so installing another store
 * redirects the next call without copying values between stores.
 */
#include "platform/prefs/prefs.h"

namespace morvelle::Prefs {
namespace {

PrefsStore* installed = nullptr;

PrefsStore& Memory() {
  // Built on first use and kept until the process exits, so its values survive an install and
  // uninstall.
  static const std::unique_ptr<PrefsStore> memory = PrefsStore::InMemory();
  return *memory;
}

}  // namespace

PrefsStore& Current() { return installed ? *installed : Memory(); }
void Install(PrefsStore* store) { installed = store; }
void Uninstall(const PrefsStore* store) {
  // The comparison keeps a store that was not installed from displacing the current one when it is
  // destroyed.
  if (installed == store) installed = nullptr;
}

int32_t GetInt(std::string_view key) { return Current().GetInt(key); }
float GetFloat(std::string_view key) { return Current().GetFloat(key); }
std::string GetString(std::string_view key) { return Current().GetString(key); }
bool HasKey(std::string_view key) { return Current().HasKey(key); }
void SetInt(std::string_view key, int32_t value) { Current().SetInt(key, value); }
void SetFloat(std::string_view key, float value) { Current().SetFloat(key, value); }
void SetString(std::string_view key, std::string_view value) { Current().SetString(key, value); }
void DeleteKey(std::string_view key) { Current().DeleteKey(key); }
void DeleteAll() { Current().DeleteAll(); }
Status Save() { return Current().Flush(); }

}  // namespace morvelle::Prefs
