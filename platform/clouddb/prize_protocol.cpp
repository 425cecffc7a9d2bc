/*
 * Turns a ticket position into its key, object name or number and back, reads switch values, and
 * builds the subjects that devices and the claim service use. Parsing from a key or an object name
 * strips the prefix and ends in FromNumberText, so the rules for a valid number sit in one place.
 * Nothing here keeps state, and bad input gives an empty optional or an Error.
 */
#include "platform/clouddb/prize_protocol.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/clouddb/cloud_path.h"

namespace morvelle {
namespace {

// The largest nine-digit number, matching the length limit in FromNumberText: index 999,999,998 is
// the last one accepted.
constexpr int64_t kMaxNumber = 999'999'999;

bool IsDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<PositionKey> AfterPrefix(std::string_view text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  return PositionKey::FromNumberText(text.substr(prefix.size()));
}

}  // namespace

std::optional<PositionKey> PositionKey::FromIndex(int64_t index) {
  if (index < 0 || index >= kMaxNumber) return std::nullopt;
  return PositionKey(index + 1);
}

std::optional<PositionKey> PositionKey::FromNumberText(std::string_view digits) {
  // The empty test must come before front(), which is undefined on an empty view. Refusing a
  // leading zero rules out 0 and leaves each position one spelling, so "03" cannot stand beside
  // "3".
  if (digits.empty() || digits.size() > 9 || digits.front() == '0' || !IsDigits(digits)) {
    return std::nullopt;
  }
  int64_t n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return PositionKey(n);
}

std::optional<PositionKey> PositionKey::FromKey(std::string_view key) {
  return AfterPrefix(key, "position");
}

std::optional<PositionKey> PositionKey::FromObjectName(std::string_view name) {
  return AfterPrefix(name, "Position");
}

std::string PositionKey::key() const { return fmt::format("position{}", number_); }

std::string PositionKey::objectName() const { return fmt::format("Position{}", number_); }

bool IsPositionKey(std::string_view key) { return PositionKey::FromKey(key).has_value(); }

std::optional<bool> ReadSwitch(const CloudValue& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_string()) return std::nullopt;
  std::string s = value.get<std::string>();
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  // base() points just past the last non-space character, so " True " is cut to "True" before
  // lowercasing.
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  if (s == "true") return true;
  if (s == "false") return false;
  return std::nullopt;
}

// An empty optional never equals true, so an unreadable value counts as inactive.
bool IsActiveSwitch(const CloudValue& value) { return ReadSwitch(value) == true; }

Status CheckBucketPrefix(std::string_view prefix) {
  // Escaping must leave the prefix unchanged, because the subject builders below insert it as it
  // is.
  if (prefix.empty() || prefix.size() > 32 || EscapeCloudKey(prefix) != prefix) {
    return Error{
        fmt::format("the bucket prefix \"{}\" must be 1 to 32 letters, digits, \"_\" or \"-\"",
                    EscapeCloudKey(prefix))};
  }
  return {};
}

std::string ClaimSubjectPrefix(std::string_view bucketPrefix) {
  return fmt::format("{}.claim", bucketPrefix);
}

// The id goes in unescaped and must hold no dot: the claim service takes the text after the last
// dot as the device.
std::string ClaimSubjectFor(std::string_view bucketPrefix, std::string_view deviceId) {
  return fmt::format("{}.{}", ClaimSubjectPrefix(bucketPrefix), deviceId);
}

std::string PushSubjectPrefix(std::string_view bucketPrefix) {
  return fmt::format("{}.push", bucketPrefix);
}

std::string PushSubjectFor(std::string_view bucketPrefix, std::string_view deviceId) {
  return PushSubjectPrefix(bucketPrefix) + "." + EscapeCloudKey(deviceId);
}

std::string PushSubjectForAll(std::string_view bucketPrefix) {
  return PushSubjectPrefix(bucketPrefix) + ".all";
}

std::string ChangesSubjectPrefix(std::string_view bucketPrefix) {
  return fmt::format("{}.changes", bucketPrefix);
}

std::string EnrolSubjectPrefix(std::string_view bucketPrefix) {
  return fmt::format("{}.enrol", bucketPrefix);
}

}  // namespace morvelle
