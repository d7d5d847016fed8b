// Sending a frozen submission: the archive is proved unchanged against its
// record, the attempt is counted and written before the one request goes
// out, and the outcome (accepted with a receipt, interrupted, rejected) is
// written after it. Nothing is retried here; a later submit sends the same
// archive with the same client submission id.
//
// Threads: workers only (the request blocks on the network for up to 300 s).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "task/handin/frozen_record.hpp"
#include "platform/http_client.hpp"
#include "records/task/frozen_submission.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::task::handin {

using records::SubmitBody;

inline constexpr std::chrono::seconds kSubmitTimeout{300};

// Sees each request just before it is sent (tests check its time-out).
using RequestObserver = std::function<void(const platform::HttpRequest&)>;

struct SubmitOutcome {
  enum class Kind { Accepted, Interrupted, Rejected };
  Kind kind = Kind::Interrupted;
  nlohmann::json receipt{};  // Accepted: the reply's receipt object
  std::string message{};     // Interrupted, Rejected

  bool operator==(const SubmitOutcome&) const = default;
};

// The body of the send, built from the record and `archive.zip`, once the
// archive's size, digest, read-back and file list agree with the record;
// Integrity otherwise (or the read-back's own error). Reads only.
Result<SubmitBody> load_frozen_archive(const std::filesystem::path& folder, const FrozenSubmission& record);

// POST /api/eng/attempts/{id}/authored/submit, sent once under 300 s. An
// error only when the request cannot be made or the sign-in is refused
// (Auth); every answer, or the lack of one, is an outcome.
Result<SubmitOutcome> submit_frozen_submission(auth::AuthContext& auth, const SubmitBody& body,
                                               std::string_view attempt_id, const RequestObserver& observe = {});

// The refused reply's JSON "error" text, else "HTTP {status}".
std::string reply_error_text(std::string_view body, long status);

// (path, sha256) of every element of a receipt's `files` with both as texts.
std::vector<std::pair<std::string, std::string>> receipt_file_entries(const nlohmann::json& files);

// The receipt names this hand-in: the same client submission id and the
// same (path, sha256) pairs in any order.
bool receipt_matches_frozen(const FrozenSubmission& record, const nlohmann::json& receipt);

// The send step of a submit command, after its freeze: the record as it
// stands after the attempt (an accepted or rejected one unchanged, without
// sending). A failed request marks the record interrupted and its error
// is returned after that write.
Result<FrozenSubmission> send_frozen_submission(auth::AuthContext& auth, const std::filesystem::path& folder,
                                                std::string_view attempt_id, const RequestObserver& observe = {});

// The tasks whose freeze-and-send is running: two of one task would both
// count, send and write `intent.json` (sharing its temporary file). A
// second claim of a task is refused at once, so a double click never sends
// twice and no worker is held waiting for another hand-in.
class HandInTasks {
 public:
  class Claim {
   public:
    Claim(Claim&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    Claim& operator=(Claim&&) = delete;
    ~Claim();

   private:
    friend class HandInTasks;
    Claim(HandInTasks* owner, std::string id) : owner_(owner), id_(std::move(id)) {}
    HandInTasks* owner_;
    std::string id_;
  };

  // None while another claim of the task is held.
  std::optional<Claim> try_claim(std::string_view attempt_id);

 private:
  std::mutex mutex_;
  std::set<std::string, std::less<>> running_;
};

inline constexpr std::string_view kHandInRunning = "this submission is already being sent";

using FreezeStep = std::function<Result<FrozenSubmission>()>;

// One freeze-and-send of a task: `freeze` then the send step. Execution
// "this submission is already being sent", with nothing frozen or sent,
// while another of the same task runs.
Result<FrozenSubmission> hand_in(auth::AuthContext& auth, HandInTasks& tasks, const std::filesystem::path& folder,
                                 std::string_view attempt_id, const FreezeStep& freeze,
                                 const RequestObserver& observe = {});

}  // namespace varnex::task::handin
