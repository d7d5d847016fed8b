// Engineering-task answers for suites that play the platform: whole, valid
// records that a test changes where its case needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <optional>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"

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

// Where the file storage takes signed uploads of task packages; the fake
// answers it at its own address, the account service's.
inline constexpr std::string_view kSubmissionUploadPrefix = "/storage/v1/object/upload/sign/eng-submissions/";

// The starter download: the archive's bytes with "x-content-sha256" set to
// `hash` (none: no such header).
Reply starter_reply(std::string archive, std::optional<std::string> hash);

// {"uploadId", "signedUrl"}: an upload slot.
nlohmann::json upload_slot_json(std::string_view upload_id, std::string_view signed_url);

// {"upload": EngUpload} with the given status and digest (none: null).
nlohmann::json finalize_json(std::string_view upload_id, std::string_view status, std::optional<std::string> sha256);

}  // namespace varnex::fake
