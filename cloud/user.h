// User: the player record written to the cloud at registration, as a JSON
// object with the members "username", "email", "gold", "hasClaimed" in that
// order.
#pragma once

#include <cstdint>
#include <string>

namespace morvelle {

struct User {
  std::string username;
  std::string email;
  int32_t gold = 0;
  bool hasClaimed = false;

  User() = default;
  User(std::string username_, std::string email_, int32_t gold_, bool hasClaimed_)
      : username(std::move(username_)),
        email(std::move(email_)),
        gold(gold_),
        hasClaimed(hasClaimed_) {}

  /// The record as JSON text. Typed text is escaped as JSON requires, so no
  /// user name or address can change the record's shape.
  std::string ToJson() const;
};

}  // namespace morvelle
