// The game in a web page: the game session behind the browser front end,
// stepped once per animation frame of the page. The page's loop goes on after
// main returns; when a scripted run ends (its frames played, or the game
// quit), the session finishes and the page is told (Module.onGameEnd).
#pragma once

#include <ostream>

#include "app/options.h"

namespace morvelle {

/// Starts the game on the page's canvas; returns at once (0), or 2 with a message on
/// `err` and on the page when the game cannot start (no WebGL 2, a bad scene).
/// `scripted`: a run of set frames or with an input script, stepped at the fixed 1/fps
/// the headless run takes; else free play on the page's real frame times. `trace` (null:
/// none) must outlive the page.
int RunInBrowser(HeadlessOptions options, bool scripted, std::ostream* trace, std::ostream& err);

}  // namespace morvelle
