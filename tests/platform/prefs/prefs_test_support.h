// Helpers shared by the preference store tests: files as bytes, raw SQLite set-up, and a
// forked child process standing in for a second (or crashing) game.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "platform/prefs/prefs_store.h"

namespace morvelle::testing {

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

/// Opens a store, failing the test (and returning null) when Open fails.
inline std::unique_ptr<PrefsStore> OpenStore(const std::filesystem::path& file) {
  auto opened = PrefsStore::Open(file);
  if (!opened) {
    ADD_FAILURE() << "Open(" << file << "): " << opened.error();
    return nullptr;
  }
  return std::move(opened.value());
}

/// Runs SQL on the file through a plain SQLite connection, as another program would.
inline void RawExec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

/// Runs body in a forked child and returns its exit code (128 + signal if it was killed).
/// The child leaves with _exit, so nothing of this process is flushed or destroyed in it:
/// a store it does not destroy itself is abandoned as in a crash.
inline int RunInChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 100;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace morvelle::testing
