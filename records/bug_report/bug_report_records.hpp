// The platform's bug report records: the receipt of a submission and one
// report of the signed-in account. Every field defaults (empty text, false).
#pragma once

#include <string>

#include "records/json/json.hpp"

namespace varnex::records {

// Holds two value records, with memberwise equality and a JSON declaration that binds the members
// to keys of the same spelling. Both carry id, reference and createdAt but share no base, so a
// change to one of these keys has to be made in both.
struct BugReportReceipt {
  std::string id;
  std::string reference;
  std::string createdAt;
  bool operator==(const BugReportReceipt&) const = default;
};
constexpr auto json_declaration(json::tag<BugReportReceipt>) {
  using R = BugReportReceipt;
  return json::record<R>("BugReportReceipt",  //
                         json::field<&R::id>("id", json::defaulted),
                         json::field<&R::reference>("reference", json::defaulted),
                         json::field<&R::createdAt>("createdAt", json::defaulted));
}

struct MyBugReport {
  std::string id;
  std::string reference;
  std::string surface;
  std::string severity;
  std::string status;
  std::string description;
  // The initializer is needed: a bool without one would be indeterminate in a default-initialized
  // report, whereas the strings start empty by themselves.
  bool hasScreenshot = false;
  std::string createdAt;
  // Times are compared as text, so two spellings of the same moment make two reports unequal.
  bool operator==(const MyBugReport&) const = default;
};
constexpr auto json_declaration(json::tag<MyBugReport>) {
  using R = MyBugReport;
  return json::record<R>("MyBugReport",  //
                         json::field<&R::id>("id", json::defaulted),
                         json::field<&R::reference>("reference", json::defaulted),
                         json::field<&R::surface>("surface", json::defaulted),
                         json::field<&R::severity>("severity", json::defaulted),
                         json::field<&R::status>("status", json::defaulted),
                         json::field<&R::description>("description", json::defaulted),
                         json::field<&R::hasScreenshot>("hasScreenshot", json::defaulted),
                         json::field<&R::createdAt>("createdAt", json::defaulted));
}

}  // namespace varnex::records
