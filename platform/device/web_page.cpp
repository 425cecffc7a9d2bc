/*
 * Checks a web address, records it and passes it to a replaceable opener. Open refuses whatever
 * IsWebAddress rejects, then logs and stores the address before calling the opener, if one is set.
 * LaunchDesktopBrowser has an opener's signature; it repeats the check, as it can be called
 * directly, and spawns the browser without waiting, leaving the finished process to be collected
 * by a later launch.
 */
#include "platform/device/web_page.h"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/core/log.h"
#include "platform/device/sim_device.h"

extern char** environ;

namespace morvelle::WebPage {
namespace {

struct State {
  std::vector<std::string> opened;
  std::function<Status(const std::string&)> opener;
};

State& S() {
  static State* state = [] {
    auto* s = new State();
    SimDevice::Get().OnReset([] { WebPage::Reset(); });
    return s;
  }();
  return *state;
}

// Browsers started and not yet seen to exit: reaped on the next launch, so none lingers.
std::vector<pid_t>& Launched() {
  static std::vector<pid_t> pids;
  return pids;
}

void ReapExited() {
  std::vector<pid_t>& pids = Launched();
  // With WNOHANG, waitpid gives 0 while the child still runs, so that pid stays; a reaped child or
  // an error drops it.
  std::erase_if(pids, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace

bool IsWebAddress(std::string_view url) {
  std::string_view rest;
  if (url.substr(0, 7) == "http://") {
    rest = url.substr(7);
  } else if (url.substr(0, 8) == "https://") {
    rest = url.substr(8);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/' || url.size() > 4096) return false;
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, don't compare as negative and count as
  // control characters.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

void Open(std::string_view url) {
  // Shown escaped and cut short: the address may come from outside.
  const std::string shown = fmt::format("{:?}", std::string(url.substr(0, 300)));
  if (!IsWebAddress(url)) {
    Log::Warning("Not opening " + shown + ": only http and https addresses are opened");
    return;
  }
  State& s = S();
  // Recorded before the opener runs, so a page whose opener fails is still listed.
  s.opened.emplace_back(url);
  Log::Info("Opening web page: " + std::string(url));
  if (s.opener) {
    if (Status st = s.opener(std::string(url)); !st) {
      Log::Warning("The web page could not be opened: " + st.error());
    }
  }
}

const std::vector<std::string>& Opened() { return S().opened; }

void SetOpener(std::function<Status(const std::string&)> opener) { S().opener = std::move(opener); }

Status LaunchDesktopBrowser(const std::string& url) {
  if (!IsWebAddress(url)) return Error{"not an http or https address"};
  const char* browser = std::getenv("BROWSER");
  // An unset or empty BROWSER falls back to xdg-open; the whole value is taken as one program
  // name.
  const std::string command = browser != nullptr && *browser != '\0' ? browser : "xdg-open";
  ReapExited();
  // The program and the address are two separate arguments: nothing is parsed by a shell.
  std::vector<char*> argv{const_cast<char*>(command.c_str()), const_cast<char*>(url.c_str()),
                          nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, command.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number itself, so strerror takes rc rather than errno.
  if (rc != 0) return Error{fmt::format("cannot start \"{}\": {}", command, std::strerror(rc))};
  Launched().push_back(pid);
  return {};
}

void Reset() { S().opened.clear(); }

}  // namespace morvelle::WebPage
