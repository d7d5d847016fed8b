// Who the candidate is and how the profile is shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace varnex::records::profile {

// Holds the candidate's identity and sharing state as plain values, each paired with a
// json_declaration that maps its members to JSON keys. Identity nests Chip, Link and Account in
// lists, so their declarations serve whenever an Identity is converted; Visibility stands apart
// from them. The fields are all defaulted, so a shorter document still gives a complete value. The
// overloads are told apart by the type argument of json::tag, which also lets argument-dependent
// lookup find them in this namespace.
struct Chip {
  std::string label;
  std::string kind;

  bool operator==(const Chip&) const = default;
};

constexpr auto json_declaration(json::tag<Chip>) {
  using R = Chip;
  return json::record<R>("Chip",
      json::field<&R::label>("label", json::defaulted),
      json::field<&R::kind>("kind", json::defaulted));
}

struct Link {
  std::string label;
  std::string url;

  bool operator==(const Link&) const = default;
};

constexpr auto json_declaration(json::tag<Link>) {
  using R = Link;
  return json::record<R>("Link",
      json::field<&R::label>("label", json::defaulted),
      json::field<&R::url>("url", json::defaulted));
}

struct Account {
  std::string label;

  bool operator==(const Account&) const = default;
};

constexpr auto json_declaration(json::tag<Account>) {
  using R = Account;
  return json::record<R>("Account",
      json::field<&R::label>("label", json::defaulted));
}

struct Identity {
  std::string displayName;
  std::string handle;
  std::string headline;
  std::vector<Chip> chips;
  // Without the initialiser a default-made Identity would hold an indeterminate bool, and
  // comparing it would be undefined.
  bool focusChosen = false;
  std::string focusBasis;
  std::string focusBasisLabel;
  std::string bio;
  std::string location;
  // No value and an empty text are different here and compare as unequal, whereas a missing bio
  // simply becomes an empty string.
  std::optional<std::string> openTo;
  std::string avatarUrl;
  std::vector<Link> links;
  std::vector<Account> accounts;

  // Compares member by member, lists included, so the same links in another order make two
  // identities unequal.
  bool operator==(const Identity&) const = default;
};

constexpr auto json_declaration(json::tag<Identity>) {
  using R = Identity;
  return json::record<R>("Identity",
      json::field<&R::displayName>("displayName", json::defaulted),
      json::field<&R::handle>("handle", json::defaulted),
      json::field<&R::headline>("headline", json::defaulted),
      json::field<&R::chips>("chips", json::defaulted),
      json::field<&R::focusChosen>("focusChosen", json::defaulted),
      json::field<&R::focusBasis>("focusBasis", json::defaulted),
      json::field<&R::focusBasisLabel>("focusBasisLabel", json::defaulted),
      json::field<&R::bio>("bio", json::defaulted),
      json::field<&R::location>("location", json::defaulted),
      json::field<&R::openTo>("openTo", json::defaulted),
      json::field<&R::avatarUrl>("avatarUrl", json::defaulted),
      json::field<&R::links>("links", json::defaulted),
      json::field<&R::accounts>("accounts", json::defaulted));
}

struct Visibility {
  // Absent while the profile is private.
  std::optional<std::string> publicAddress;
  // Zero when the key is left out as well as when 0 is sent. It is not tied to publicAddress: a
  // count above zero can stand beside an absent address.
  std::uint32_t liveShares = 0;

  bool operator==(const Visibility&) const = default;
};

constexpr auto json_declaration(json::tag<Visibility>) {
  using R = Visibility;
  return json::record<R>("Visibility",
      json::field<&R::publicAddress>("publicAddress", json::defaulted),
      json::field<&R::liveShares>("liveShares", json::defaulted));
}

}  // namespace varnex::records::profile
