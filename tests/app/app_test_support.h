// Helpers of the app tests: files written for a test and traces read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace morvelle::testing
