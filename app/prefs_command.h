// `morvelle prefs --data-dir DIR VERB ...`: reads and changes an installation's preference
// store from the command line, for players, support and tests.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace morvelle {

/// One line per verb, for the command line parser's help.
std::string_view PrefsCommandUsage();

/// Runs one verb on the store PrefsFileIn(dataDir); args holds the verb and its operands:
///   dump                              every entry as a JSON line {"key","type","value"}, by key
///   get KEY                           the value alone
///   set KEY int|float|string VALUE    checks the value, stores it and flushes
///   delete KEY / delete-all           removes and flushes
/// Results go to out, messages (and warnings and errors logged meanwhile) to err.
/// Returns 0 on success; 1 when the store refuses (held open by a running game, damaged,
/// unreadable, newer) or the key is missing for get or delete; 2 for a usage error. A verb
/// that only reads or removes does not create a missing store.
int RunPrefsCommand(const std::filesystem::path& dataDir, const std::vector<std::string>& args,
                    std::ostream& out, std::ostream& err);

}  // namespace morvelle
