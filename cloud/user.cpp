#include "cloud/user.h"

#include <nlohmann/json.hpp>

namespace morvelle {

std::string User::ToJson() const {
  nlohmann::ordered_json j;
  j["username"] = username;
  j["email"] = email;
  j["gold"] = gold;
  j["hasClaimed"] = hasClaimed;
  // Typed text that is not UTF-8 is kept as far as it goes rather than failing the record.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace morvelle
