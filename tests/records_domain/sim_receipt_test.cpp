// The simulation receipt, read as its file and as a parsed value: a value
// that is no receipt names the record with its length, whoever reads it.
#include <string>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "records/receipt.hpp"

namespace {

using records_test::Case;
using records_test::RecordCases;

const auto sim_receipt_text = records_test::from_text<varnex::Receipt>;
const auto sim_receipt_value = records_test::from_value<varnex::Receipt>;
// Serves as both input and expected output, so its eleven members have to stand in the order the
// record writes them, without spaces. The five nulls show that an absent value in this record is
// written as null and not left out.
const std::string kSimReceipt =
    R"({"submission_id":"sub-1","sha256":"h","server_receipt_hash":null,"title":null,"submitted_at":"t",)"
    R"("file_count":3,"event_count":1,"already_submitted":false,"scenario_id":null,"scenario_version":null,)"
    R"("platform_receipt_id":null})";

// The 11 in the messages is the record's member count and changes with it: the array of ten values
// is one short and reports its own length, 10. In the last case the wrongly typed file_count is
// reported although the other ten members are missing, so a member's type error comes before the
// check for missing fields.
INSTANTIATE_TEST_SUITE_P(SimulationReceipt, RecordCases, testing::Values(
    Case{"receipt from text", sim_receipt_text, kSimReceipt, kSimReceipt},
    Case{"receipt from a value", sim_receipt_value, kSimReceipt, kSimReceipt},
    Case{"a number from text", sim_receipt_text, "5",
         "error: invalid type: integer `5`, expected struct Receipt with 11 elements"},
    Case{"a number from a value", sim_receipt_value, "5",
         "error: invalid type: integer `5`, expected struct Receipt with 11 elements"},
    Case{"null from text", sim_receipt_text, "null",
         "error: invalid type: null, expected struct Receipt with 11 elements"},
    Case{"a text from a value", sim_receipt_value, R"("x")",
         R"(error: invalid type: string "x", expected struct Receipt with 11 elements)"},
    Case{"ten values", sim_receipt_text, R"(["sub-1","h",null,null,"t",3,1,false,null,null])",
         "error: invalid length 10, expected struct Receipt with 11 elements"},
    Case{"a count as text", sim_receipt_text, R"({"file_count":"3"})",
         R"(error: invalid type: string "3", expected u64)"}));

}  // namespace
