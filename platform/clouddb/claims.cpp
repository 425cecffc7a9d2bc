/*
 * Carries each prize claim from Request to its answer. A position key goes to the installed
 * channel, or to an in-process one made on first need; any other key joins a queue of refusals
 * that Drain answers. The in-process channel reads the switch, decides once the read is complete,
 * and wins by a compare-and-set. An unanswered claim leaves its id in the shared state, so the
 * next request for that position repeats it. That state has no lock and must stay on the main
 * thread.
 */
#include "platform/clouddb/claims.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "platform/clouddb/database.h"
#include "platform/core/log.h"
#include "platform/device/device_id.h"

namespace morvelle {
namespace {

constexpr int kMaxLocalRounds = 8;  // re-reads when the switch changed under a claim

// Every claim asked for and not yet answered, whatever the channel.
struct Asked {
  std::weak_ptr<const Object> owner;
  // Tells a claim asked without an owner from one whose owner is gone; the weak pointer is expired
  // in both cases.
  bool owned = false;
  std::function<void(const ClaimAnswer&)> done;
};

struct ClaimsState {
  ClaimChannel* installed = nullptr;
  // Claims that went unanswered, by position: asked again with the same id.
  std::map<std::string, std::string> unanswered;
  std::unique_ptr<ClaimChannel> local;
  std::deque<std::pair<ClaimAnswer, std::shared_ptr<Asked>>> refusals;  // answered next drain
};

ClaimsState& S() {
  static ClaimsState* state = new ClaimsState();
  return *state;
}

// Chosen anew at each call, so Install takes effect from the next request or drain.
ClaimChannel& Channel() {
  ClaimsState& s = S();
  if (s.installed != nullptr) return *s.installed;
  if (!s.local) s.local = MakeLocalClaimChannel();
  return *s.local;
}

void Deliver(const std::shared_ptr<Asked>& asked, const ClaimAnswer& answer) {
  if (!asked->done || (asked->owned && asked->owner.expired())) return;
  asked->done(answer);
}

// The in-process check, one claim at a time through its steps; every step completes on the
// main thread in the database's drain, and the channel's own drain moves reads along.
class LocalClaimChannel final : public ClaimChannel {
 public:
  void Send(std::string position, std::string claimId, Done done) override {
    auto claim = std::make_shared<Claim>();
    claim->position = std::move(position);
    claim->claimId = std::move(claimId);
    claim->device = Device::UniqueIdentifier();
    claim->done = std::move(done);
    claims_.push_back(claim);
    Read(claim);
  }

  void Drain() override {
    // Reads complete in the database's drain; look at them here, once per frame.
    std::vector<std::shared_ptr<Claim>> ready;
    // Decide can erase a claim from claims_, which would break this loop, so the ready ones are
    // gathered first.
    for (const auto& c : claims_) {
      if (c->reading && c->read.IsCompleted()) ready.push_back(c);
    }
    for (const auto& c : ready) {
      // Cleared so that a claim waiting for its compare-and-set is not decided again from the same
      // completed read.
      c->reading = false;
      Decide(c);
    }
  }

  size_t Pending() const override { return claims_.size(); }

 private:
  struct Claim {
    std::string position, claimId, device;
    Done done;
    DataRequest read;
    bool reading = false;
    int rounds = 0;
  };

  static DatabaseReference Switch(const Claim& c) {
    return CloudDatabase::DefaultInstance()
        .RootReference()
        .Child("tickets")
        .Child(c.position)
        .Child("isActive");
  }

  void Read(const std::shared_ptr<Claim>& c) {
    c->read = Switch(*c).GetValue();
    c->reading = true;
  }

  void Answer(const std::shared_ptr<Claim>& c, ClaimResult result, std::string message = {}) {
    // The claim leaves the list before done runs, because done may send another. c must not refer
    // to an element of claims_ itself, which the erase moves over.
    std::erase(claims_, c);
    Done done = std::move(c->done);
    done(ClaimAnswer{result, std::move(message)});
  }

  void Decide(const std::shared_ptr<Claim>& c) {
    if (c->read.IsFaulted()) {
      Answer(c, ClaimResult::Refused, "cannot read the position: " + c->read.ErrorMessage());
      return;
    }
    const CloudValue current = c->read.Snapshot().Value();
    if (current.is_null()) {
      Answer(c, ClaimResult::Refused, "there is no such position");
      return;
    }
    if (!IsActiveSwitch(current)) {
      Answer(c, ClaimResult::Gone);
      return;
    }
    // Compares with the exact value read. If two claims both read the switch as active, one write
    // commits; the other then sees "False" and is answered Gone.
    Switch(*c).CompareAndSet(current, "False", [this, c](const CompareAndSetResult& r) {
      if (r.error) {
        Answer(c, ClaimResult::Refused, "the claim was not written: " + r.error->message);
      } else if (r.committed) {
        CloudDatabase::DefaultInstance()
            .RootReference()
            .Child("claims")
            .Child(ClaimRecordKey(c->position, c->claimId))
            .SetValue(MakeClaimRecord(c->device, c->position, c->claimId));
        Answer(c, ClaimResult::Won);
      } else if (IsActiveSwitch(r.current.Value()) && ++c->rounds < kMaxLocalRounds) {
        // The first seven conflicts read again; the eighth ends as Gone, so one claim makes at
        // most eight compares.
        Read(c);  // still active, in another form: look again
      } else {
        Answer(c, ClaimResult::Gone);
      }
    });
  }

  std::vector<std::shared_ptr<Claim>> claims_;
};

}  // namespace

std::string_view ClaimResultName(ClaimResult result) {
  switch (result) {
    case ClaimResult::Won:
      return "won";
    case ClaimResult::Gone:
      return "gone";
    case ClaimResult::Refused:
      return "refused";
    case ClaimResult::Unanswered:
      return "unanswered";
  }
  return "refused";
}

bool IsClaimId(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

std::string MakeClaimId() { return MakeDeviceId(); }

std::string ClaimRecordKey(std::string_view position, std::string_view claimId) {
  return fmt::format("{}-{}", position, claimId);
}

std::string ClaimRoundKey(std::string_view position, uint64_t revision) {
  return fmt::format("{}-r{}", position, revision);
}

// Splits at the last "-r": "position3-r42" gives "position3" and 42. The outputs are written only
// on success.
bool ParseClaimRoundKey(std::string_view key, std::string* position, uint64_t* revision) {
  const size_t dash = key.rfind("-r");
  if (dash == std::string_view::npos || !IsPositionKey(key.substr(0, dash))) return false;
  const std::string_view digits = key.substr(dash + 2);
  // Nineteen digits stay below the 64-bit limit of 18446744073709551615, so the conversion cannot
  // overflow. Refusing a leading zero leaves each revision one spelling and rules out 0.
  if (digits.empty() || digits.size() > 19 || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *position = std::string(key.substr(0, dash));
  *revision = std::strtoull(std::string(digits).c_str(), nullptr, 10);
  return true;
}

CloudValue MakeClaimRecord(std::string_view device, std::string_view position,
                           std::string_view claimId) {
  // Milliseconds make %S print three decimals, as in "07.250".
  const auto now =
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  CloudValue record;
  record["device"] = std::string(device);
  record["position"] = std::string(position);
  record["claim"] = std::string(claimId);
  record["at"] = fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", now);
  return record;
}

std::unique_ptr<ClaimChannel> MakeLocalClaimChannel() {
  return std::make_unique<LocalClaimChannel>();
}

namespace Claims {

void Request(std::string_view position, std::function<void(const ClaimAnswer&)> done,
             const Object* owner) {
  auto asked = std::make_shared<Asked>();
  asked->done = std::move(done);
  if (owner != nullptr) {
    // The owner must already be held by a shared_ptr; before that, as in its constructor, the weak
    // pointer is empty and the answer would be dropped.
    asked->owner = owner->weak_from_this();
    asked->owned = true;
  }
  if (!IsPositionKey(position)) {
    S().refusals.emplace_back(
        ClaimAnswer{ClaimResult::Refused,
                    fmt::format("{:?} is not a position", std::string(position.substr(0, 64)))},
        asked);
    return;
  }
  const std::string key(position);
  const auto left = S().unanswered.find(key);
  // After an unanswered claim with id A, the next request for the position sends A again; once A
  // gets a real answer, a new id is made.
  const std::string claimId = left != S().unanswered.end() ? left->second : MakeClaimId();
  Channel().Send(key, claimId, [asked, key, claimId](ClaimAnswer answer) {
    auto& unanswered = S().unanswered;
    // The id is settled before Deliver, so it is kept even when the owner is gone, and a done that
    // asks again at once finds it.
    if (answer.result == ClaimResult::Unanswered) {
      unanswered[key] = claimId;
    } else if (const auto it = unanswered.find(key);
               it != unanswered.end() && it->second == claimId) {
      // Only this claim's own id is forgotten; another claim for the position may have stored its
      // id meanwhile.
      unanswered.erase(it);
    }
    Deliver(asked, answer);
  });
}

void Install(ClaimChannel* channel) { S().installed = channel; }

void Uninstall(const ClaimChannel* channel) {
  // A channel that was already replaced leaves its successor installed.
  if (S().installed == channel) S().installed = nullptr;
}

void Drain() {
  ClaimsState& s = S();
  while (!s.refusals.empty()) {
    // Taken out before done runs, since done may queue another refusal; that one is answered in
    // this same drain.
    auto [answer, asked] = std::move(s.refusals.front());
    s.refusals.pop_front();
    Deliver(asked, answer);
  }
  Channel().Drain();
}

size_t Pending() { return Channel().Pending() + S().refusals.size(); }

}  // namespace Claims

}  // namespace morvelle
