// Opening a web page. Headless, the page is recorded and logged ("Opening web page: URL");
// the window installs an opener that hands it to the desktop's browser command. Only http and
// https addresses are opened, and the address is passed as one argument, never through a
// shell, so no text of a page address can run a command. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace morvelle::WebPage {

/// Opens `url`; refused (logged as a warning) unless it is an http or https address.
void Open(std::string_view url);
/// Every page opened since the last reset, in order.
const std::vector<std::string>& Opened();
/// What opens a page in the window; empty to only record (headless, tests).
void SetOpener(std::function<Status(const std::string&)> opener);
/// True for an http:// or https:// address with a host, no white space or control characters.
bool IsWebAddress(std::string_view url);

/// Starts the desktop's browser command ($BROWSER, else xdg-open) with the address as its one
/// argument, without waiting for it. Fails when the command cannot be started.
Status LaunchDesktopBrowser(const std::string& url);

/// Forgets the pages opened (the device's reset calls it; the opener stays).
void Reset();

}  // namespace morvelle::WebPage
