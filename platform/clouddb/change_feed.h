// Private to platform/clouddb.
// Follows values of the tickets bucket without making anything on the server.
//
// The bucket's stream republishes every change it stores on the plain subject
// "<prefix>.changes.<key>" (the key as stored, for example
// "morvelle.changes.tickets.position1.isActive"), with the headers "Nats-Sequence" (the change's
// revision) and "KV-Operation" (DEL or PURGE for a removal). A follower subscribes to the
// subjects of the keys it follows and then reads their current values by direct get
// ("$JS.API.DIRECT.GET.KV_<bucket>.$KV.<bucket>.<key>"); for a wildcard it first lists the keys
// with a stream info request that names a subject filter. Of a value read and a value
// republished the one with the higher revision wins, so the order of their arrival does not
// matter. A republished change is sent once and not kept: after every reconnection, and every
// half minute in any case, the current values are read again, so nothing missed while the link
// was down (or while a leader changed) stays missed. Direct gets may be answered by a copy of
// the stream a few milliseconds behind its leader, so the values are also read again shortly
// after each (re)subscription (kChangesRereadsAfterStart).
//
// A subscription is the only thing a follower holds on the server, and the server drops it with
// the connection: nothing outlives the client, and no follower can exhaust what others need.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clouddb/cloud_value.h"
#include "platform/clouddb/nats_connection.h"
#include "platform/clouddb/prize_protocol.h"

namespace morvelle {

struct ChangeFeedOptions {
  NatsConnection* connection = nullptr;
  std::string bucket;         ///< the bucket's name, "<prefix>_tickets"
  std::string changesPrefix;  ///< ChangesSubjectPrefix
  std::string filter;         ///< a stored key, or a pattern with "*" or a final ">"
  bool fromLeader = false;    ///< read current values from the stream's leader (an
                              ///< administrator's right) instead of by direct get
  std::chrono::milliseconds resyncEvery = kChangesResyncEvery;
};

struct ChangeFeedEvents {
  /// Starts over (first start, a replaced connection): what was reported is forgotten.
  std::function<void()> reset;
  /// A key has this value at this revision now (put false: removed; value null then).
  std::function<void(const std::string& key, uint64_t revision, bool put, CloudValue value)> entry;
  /// Every current value has been reported since the last reset.
  std::function<void()> ready;
  /// The server refuses this follower (its rights); the feed has ended.
  std::function<void(const std::string& message)> denied;
};

struct FeedValue {
  std::string key;
  uint64_t revision = 0;
  bool put = false;
  CloudValue value;
};
enum class FeedRead { Ok, Transient, Denied };
/// Reads, once, the current value of every key the filter matches (removed ones included, with
/// put false). Transient: the server did not answer in time; try again.
FeedRead ReadFeedValues(const ChangeFeedOptions& options, std::vector<FeedValue>* values);

/// Follows on the calling thread until `stop` (seen within a fifth of a second) or a refusal.
void RunChangeFeed(const ChangeFeedOptions& options, const std::atomic<bool>& stop,
                   const ChangeFeedEvents& events);

}  // namespace morvelle
