// The sign-in's records: what the keyring keeps, and the answers of the
// platform's code exchange and of the account service's token renewal.
// All are snake_case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json/json.hpp"

namespace varnex::records {

// Ties plain value structs to the JSON keys they are read from or written to. For a given struct,
// a constexpr json_declaration overload binds the members to keys by member pointer and marks them
// required or optional; the tag argument picks the overload without needing an instance. Both
// answers nest a small user record next to their tokens.
struct KeychainRecord {
  std::string refresh_token;
  // Required here but optional in both user records, so code that fills this record from an answer
  // has to settle what to store when the answer has no email.
  std::string email;
  std::string user_id;
};
constexpr auto json_declaration(json::tag<KeychainRecord>) {
  using R = KeychainRecord;
  return json::record<R>("KeychainRecord",  //
                         json::field<&R::refresh_token>("refresh_token", json::required),
                         json::field<&R::email>("email", json::required),
                         json::field<&R::user_id>("user_id", json::required));
}

struct ExchangeUser {
  std::string id;
  std::optional<std::string> email;
};
constexpr auto json_declaration(json::tag<ExchangeUser>) {
  using R = ExchangeUser;
  return json::record<R>("ExchangeUser",  //
                         json::field<&R::id>("id", json::required),
                         json::field<&R::email>("email", json::optional));
}

struct ExchangeResponse {
  std::string access_token;
  std::string refresh_token;
  // Not interchangeable with expires_in of RefreshResponse: the two answers declare different
  // required keys, so one cannot be read as the other even though the remaining keys match.
  std::int64_t expires_at = 0;
  ExchangeUser user;
};
constexpr auto json_declaration(json::tag<ExchangeResponse>) {
  using R = ExchangeResponse;
  return json::record<R>("ExchangeResponse",  //
                         json::field<&R::access_token>("access_token", json::required),
                         json::field<&R::refresh_token>("refresh_token", json::required),
                         json::field<&R::expires_at>("expires_at", json::required),
                         json::field<&R::user>("user", json::required));
}

struct RefreshUser {
  std::string id;
  std::optional<std::string> email;
};
constexpr auto json_declaration(json::tag<RefreshUser>) {
  using R = RefreshUser;
  return json::record<R>("RefreshUser",  //
                         json::field<&R::id>("id", json::required),
                         json::field<&R::email>("email", json::optional));
}

struct RefreshResponse {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
  RefreshUser user;
};
// The nested user is required while its email is not, so an answer with a user holding just an id
// still fits.
constexpr auto json_declaration(json::tag<RefreshResponse>) {
  using R = RefreshResponse;
  return json::record<R>("RefreshResponse",  //
                         json::field<&R::access_token>("access_token", json::required),
                         json::field<&R::refresh_token>("refresh_token", json::required),
                         json::field<&R::expires_in>("expires_in", json::required),
                         json::field<&R::user>("user", json::required));
}

}  // namespace varnex::records
