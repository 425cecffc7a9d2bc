// The game's version and the commit it was built from ("unknown" outside a
// git checkout; "-modified" when the working tree had changes).
#pragma once

namespace morvelle {

extern const char* const kVersion;
extern const char* const kCommit;

}  // namespace morvelle
