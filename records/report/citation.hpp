// One piece of evidence that a report finding points to: a tagged union
// whose tag is the key "kind". A kind this client does not know is kept as
// Other, without its fields, so a newer platform does not break the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "records/json/json.hpp"

namespace varnex::records {

// Models one citation as a variant of small structs, one for each known kind and an empty one for
// the rest. The declaration of EngCitation uses the "kind" text to choose the alternative, whose
// own declaration lists the remaining keys; that is why no alternative declares "kind" itself. The
// structs precede EngCitation because a variant needs complete types. A new kind needs a struct,
// its declaration, a place in the variant and an entry in the union.
struct EngCitationFile {
  std::string path;
  std::optional<std::uint32_t> lineStart;
  std::optional<std::uint32_t> lineEnd;

  bool operator==(const EngCitationFile&) const = default;
};

constexpr auto json_declaration(json::tag<EngCitationFile>) {
  using R = EngCitationFile;
  // "File" names the record and is not the tag, which is the "file" given in the declaration of
  // EngCitation.
  return json::record<R>("File",
      json::field<&R::path>("path", json::required),
      json::field<&R::lineStart>("lineStart", json::optional),
      json::field<&R::lineEnd>("lineEnd", json::optional));
}

struct EngCitationMessage {
  std::string messageId;

  bool operator==(const EngCitationMessage&) const = default;
};

constexpr auto json_declaration(json::tag<EngCitationMessage>) {
  using R = EngCitationMessage;
  return json::record<R>("Message",
      json::field<&R::messageId>("messageId", json::required));
}

struct EngCitationHandoff {
  std::string field;

  bool operator==(const EngCitationHandoff&) const = default;
};

constexpr auto json_declaration(json::tag<EngCitationHandoff>) {
  using R = EngCitationHandoff;
  return json::record<R>("Handoff",
      json::field<&R::field>("field", json::required));
}

struct EngCitationPublicCheck {
  std::string id;
  std::string title;
  std::string outcome;

  bool operator==(const EngCitationPublicCheck&) const = default;
};

constexpr auto json_declaration(json::tag<EngCitationPublicCheck>) {
  using R = EngCitationPublicCheck;
  return json::record<R>("PublicCheck",
      json::field<&R::id>("id", json::required),
      json::field<&R::title>("title", json::required),
      json::field<&R::outcome>("outcome", json::required));
}

// Carries the outcome without the id and title of a public check, so two hidden checks with the
// same outcome compare equal.
struct EngCitationHiddenCheck {
  std::string outcome;

  bool operator==(const EngCitationHiddenCheck&) const = default;
};

constexpr auto json_declaration(json::tag<EngCitationHiddenCheck>) {
  using R = EngCitationHiddenCheck;
  return json::record<R>("HiddenCheck",
      json::field<&R::outcome>("outcome", json::required));
}

// With no members, it cannot keep the unknown kind's text either: two citations of different
// unknown kinds become equal values.
struct EngCitationOther {
  bool operator==(const EngCitationOther&) const = default;
};

constexpr auto json_declaration(json::tag<EngCitationOther>) {
  return json::record<EngCitationOther>("Other");
}

// A default-made EngCitation holds an EngCitationFile with an empty path, because a variant starts
// with its first alternative; reordering the list changes that and the numbers index() returns.
struct EngCitation : std::variant<EngCitationFile, EngCitationMessage, EngCitationHandoff,
                                  EngCitationPublicCheck, EngCitationHiddenCheck, EngCitationOther> {
  using variant::variant;

  // Equal only if both hold the same alternative with equal contents: a handoff and a hidden check
  // with the same text differ.
  bool operator==(const EngCitation&) const = default;
};

constexpr auto json_declaration(json::tag<EngCitation>) {
  return json::tagged_union<EngCitation>("EngCitation", "kind",
      json::alternative<EngCitationFile>("file"),
      json::alternative<EngCitationMessage>("message"),
      json::alternative<EngCitationHandoff>("handoff"),
      json::alternative<EngCitationPublicCheck>("public_check"),
      json::alternative<EngCitationHiddenCheck>("hidden_check"),
      json::fallback_alternative<EngCitationOther>("other"));
}

}  // namespace varnex::records
