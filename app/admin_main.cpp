// `morvelle-admin`: the operators' command for the cloud side (app/admin_command.h).
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/admin_command.h"

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted = true; }

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C ends `watch` cleanly.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return morvelle::RunAdminCommand(args, std::cout, std::cerr, &interrupted);
}
