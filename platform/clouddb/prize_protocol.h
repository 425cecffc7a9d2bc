// The prize protocol's vocabulary, in one place for the game, the claim service and
// `morvelle-admin`: the key of a ticket position and its conversions (index, scene object
// name, cloud key), how a position's switch reads, and the subjects devices and the claim
// service speak on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clouddb/cloud_value.h"
#include "platform/core/result.h"

namespace morvelle {

/// One ticket position: cloud key "position" + K, scene object "Position" + K, index K - 1,
/// with K a decimal number from 1 without leading zeros, at most 9 digits.
class PositionKey {
 public:
  /// From a 0-based index (the order of the scene's position objects); none when negative or
  /// too large.
  static std::optional<PositionKey> FromIndex(int64_t index);
  /// From the number K written alone ("3").
  static std::optional<PositionKey> FromNumberText(std::string_view digits);
  /// From a cloud key ("position3").
  static std::optional<PositionKey> FromKey(std::string_view key);
  /// From a scene object's name ("Position3").
  static std::optional<PositionKey> FromObjectName(std::string_view name);

  int64_t number() const { return number_; }
  int64_t index() const { return number_ - 1; }
  std::string key() const;
  std::string objectName() const;

  friend bool operator==(const PositionKey&, const PositionKey&) = default;
  friend auto operator<=>(const PositionKey&, const PositionKey&) = default;

 private:
  explicit PositionKey(int64_t number) : number_(number) {}
  int64_t number_;
};

/// True for "position" + K (see PositionKey).
bool IsPositionKey(std::string_view key);

/// How a position's switch ("tickets"/position/"isActive") reads: the boolean itself, or a text
/// that reads "true" or "false" in any letter case, surrounding white space ignored. Anything
/// else (absent, "yes", a number) says nothing.
std::optional<bool> ReadSwitch(const CloudValue& value);
/// A switch that reads true.
bool IsActiveSwitch(const CloudValue& value);

/// Checks a bucket prefix, which names the buckets and begins every subject: 1 to 32 letters,
/// digits, "_" or "-".
Status CheckBucketPrefix(std::string_view prefix);

/// The subject prefix of claim requests ("morvelle.claim"); a device asks on PREFIX.<device>.
std::string ClaimSubjectPrefix(std::string_view bucketPrefix);
/// The subject a device sends its claims on.
std::string ClaimSubjectFor(std::string_view bucketPrefix, std::string_view deviceId);
/// The subject prefix of push messages for a bucket prefix ("morvelle.push").
std::string PushSubjectPrefix(std::string_view bucketPrefix);
/// The subject one device's push messages are sent to (its id escaped as a cloud key).
std::string PushSubjectFor(std::string_view bucketPrefix, std::string_view deviceId);
/// The subject of push messages to every device.
std::string PushSubjectForAll(std::string_view bucketPrefix);

/// The area whose bucket republishes every change it stores: the switches, which devices follow
/// without making anything on the server (change_feed.h).
inline constexpr std::string_view kRepublishedArea = "tickets";
/// The subject prefix the tickets bucket republishes its changes on ("morvelle.changes"); a
/// change of a key goes out on PREFIX.<key as stored>, e.g.
/// "morvelle.changes.tickets.position1.isActive".
std::string ChangesSubjectPrefix(std::string_view bucketPrefix);
/// When a follower of the republished changes reads the current values again, in both clients.
/// A change is sent once and not kept, so every (re)subscription is followed by a read, and
/// the values are read again every half minute in any case, each follower at its own moment
/// within +/-20% (followers that reconnected together then do not read together for ever).
inline constexpr std::chrono::milliseconds kChangesResyncEvery{30'000};
/// The pause before the next periodic read, for a period `every` and a random number (any).
constexpr std::chrono::milliseconds ChangesResyncPause(std::chrono::milliseconds every,
                                                       uint32_t random) {
  const int64_t base = every.count();
  const int64_t spread = base * 2 / 5;
  return std::chrono::milliseconds(base * 4 / 5 +
                                   (spread > 0 ? static_cast<int64_t>(random % spread) : 0));
}
/// Extra reads this long after each (re)subscription. On a cluster a direct get may be answered
/// by a copy of the stream that has not applied the latest change yet; a follower that
/// subscribed just after that change went out would otherwise show the old value until its next
/// periodic read. The newer revision still wins, so these reads never take a value back.
inline constexpr std::array<std::chrono::milliseconds, 2> kChangesRereadsAfterStart{
    std::chrono::milliseconds(1'000), std::chrono::milliseconds(4'000)};

/// The subject prefix of enrolment requests ("morvelle.enrol"); a pending enrolment asks on
/// "<prefix>.enrol.<device id>".
std::string EnrolSubjectPrefix(std::string_view bucketPrefix);

}  // namespace morvelle
