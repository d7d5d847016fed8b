// Engineering-task answers for suites that play the platform: whole, valid
// records that a test changes where its case needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnex::fake {

// An EngView of a standard task with the given attempt id and starter root:
// no update, messages, drafts, uploads or receipt.
nlohmann::json eng_view_json(std::string_view attempt_id, std::string_view starter_root = "shop-api");

// {"view": eng_view_json(...)}
nlohmann::json eng_view_envelope_json(std::string_view attempt_id, std::string_view starter_root = "shop-api");

// An EngReceipt with every field present.
nlohmann::json eng_receipt_json(std::string_view attempt_id, std::string_view submission_id = "sub-1");

// One team message.
nlohmann::json eng_message_json(std::string_view id, std::int64_t seq, std::string_view body);

// A released EngReport with only its required fields.
nlohmann::json eng_report_json();

// An EngLocalState as its writers keep it, with one starter file.
nlohmann::json eng_local_state_json(std::string_view attempt_id, std::string_view project_dir,
                                    std::string_view starter_root = "shop-api");

}  // namespace varnex::fake
