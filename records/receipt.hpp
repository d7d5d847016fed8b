// The simulation submission's receipt: kept in the workspace's
// `.varnex/receipt.json` and answered by submit and get_receipt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json/json.hpp"

namespace varnex {

struct Receipt {
  std::string submission_id;
  std::string sha256;  // the package hash
  std::optional<std::string> server_receipt_hash;
  std::optional<std::string> title;
  std::string submitted_at;
  std::uint64_t file_count = 0;
  std::uint64_t event_count = 0;
  bool already_submitted = false;
  std::optional<std::string> scenario_id;
  std::optional<std::string> scenario_version;
  std::optional<std::string> platform_receipt_id;
  bool operator==(const Receipt&) const = default;
};
constexpr auto json_declaration(json::tag<Receipt>) {
  using R = Receipt;
  // A value that is no receipt at all names the record with its length
  // ("expected struct Receipt with 11 elements"), as its readers have always
  // been told.
  return json::length_in_type_errors(json::record<R>(
      "Receipt",
      json::field<&R::submission_id>("submission_id", json::required),
      json::field<&R::sha256>("sha256", json::required),
      json::field<&R::server_receipt_hash>("server_receipt_hash", json::optional),
      json::field<&R::title>("title", json::optional),
      json::field<&R::submitted_at>("submitted_at", json::required),
      json::field<&R::file_count>("file_count", json::required),
      json::field<&R::event_count>("event_count", json::required),
      json::field<&R::already_submitted>("already_submitted", json::required),
      json::field<&R::scenario_id>("scenario_id", json::optional),
      json::field<&R::scenario_version>("scenario_version", json::optional),
      json::field<&R::platform_receipt_id>("platform_receipt_id", json::optional)));
}

// The bytes of receipt.json: indented by two spaces, members in declared
// order, null for absent values, no line feed at the end.
inline std::string write_receipt_file(const Receipt& receipt) { return json::to_indented_json_text(receipt); }

// The compact form of a command result.
inline std::string receipt_to_json(const Receipt& receipt) { return json::to_json_text(receipt); }

}  // namespace varnex
