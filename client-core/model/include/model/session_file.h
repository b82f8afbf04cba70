#pragma once
// The signed-in session as kept in "session.json": the chat server's address and the
// signed-in user's profile. The session token is never part of it (it lives in the
// credential store), so a token key in an old file is skipped and never written back.

#include <optional>
#include <string>

#include "base/json/record.h"
#include "model/user.h"

namespace zun::model {

struct SessionFile {
  std::string server_url;
  std::optional<User> user;  // absent: no profile

  friend bool operator==(const SessionFile&, const SessionFile&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record("SessionFile", field<&SessionFile::server_url>("serverUrl"),
                  field<&SessionFile::user>("user").defaulted());
  }
};

}  // namespace zun::model
