// Helpers of the app tests: files written for a test and traces read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace morvelle::testing {

inline void WriteFile(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << file;
}

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Every line of a trace, parsed; a line that is not JSON fails the test.
inline std::vector<nlohmann::json> TraceLines(const std::string& trace) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    try {
      lines.push_back(nlohmann::json::parse(line));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "trace line is not JSON: " << line;
    }
  }
  return lines;
}

/// The lines of one kind, in order.
inline std::vector<nlohmann::json> OfKind(const std::vector<nlohmann::json>& lines,
                                          std::string_view kind) {
  std::vector<nlohmann::json> out;
  for (const auto& l : lines) {
    if (l.value("kind", "") == kind) out.push_back(l);
  }
  return out;
}

/// The object at `path` in a snapshot line; null JSON if absent.
inline nlohmann::json SnapshotObject(const nlohmann::json& snapshot, std::string_view path) {
  for (const auto& o : snapshot.at("objects")) {
    if (o.at("path") == path) return o;
  }
  return nullptr;
}

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

/// Runs `program` with these arguments (no shell), and `env` added to the
/// environment ("NAME=value", replacing any NAME there).
/// `whileRunning`, if given, is called with the process id once it has started.
inline Outcome RunProgram(const std::string& program, const TempDir& dir,
                          std::vector<std::string> args, const std::vector<std::string>& env = {},
                          const std::function<void(pid_t)>& whileRunning = {}) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& mine : env) replaced |= mine.rfind(name + "=", 0) == 0;
    if (!replaced) envStrings.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string outFile = (dir / "stdout.txt").string();
  const std::string errFile = (dir / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  Outcome outcome;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return outcome;
  }
  if (whileRunning) whileRunning(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = ReadFile(outFile);
  outcome.err = ReadFile(errFile);
  return outcome;
}

}  // namespace morvelle::testing
