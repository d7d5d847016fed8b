// Freezing the work of an authored task before it is sent: scan, pack,
// store `archive.zip`, read it back, write `intent.json`. A frozen
// submission that exists and was not rejected is reused unchanged, so a
// send that was cut off goes again with the same archive and id.
//
// Threads: the caller's (a worker or the blocking pool: it reads and
// writes files). No lock is taken here; callers keep one freeze-and-send
// per task at a time (send.hpp's HandInTasks).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/fresh_file.hpp"
#include "task/folders/eng_dirs.hpp"
#include "error/app_error.hpp"
#include "task/handin/archive.hpp"
#include "task/handin/frozen_record.hpp"
#include "records/task/local_state.hpp"
#include "util/clock.hpp"

namespace varnex::task::handin {

// Answer field name to answer text, in byte order of the names.
using HandoffAnswers = std::map<std::string, std::string>;

inline constexpr std::size_t kMaxAnswers = 50;
inline constexpr std::size_t kMaxAnswerChars = 8'000;
inline constexpr std::size_t kMaxAiUseChars = 4'000;

// Execution "the handoff answers are longer than the task allows" for more
// than 50 answers, an answer over 8,000 characters or an AI-use text over
// 4,000 (Unicode scalar values).
Result<void> check_handoff_limits(const HandoffAnswers& handoff, std::string_view ai_use);

// "dsk_" and the 32 hexadecimal digits of a new random UUID.
std::string new_client_submission_id();

// The task's record if it exists and was not rejected; otherwise the
// project folder (resolved from `local`) scanned, packed and frozen.
// `written_step` is the tests' step between the archive's fill and its rename.
Result<FrozenSubmission> freeze_authored_submission(const task::folders::EngDirs& dirs, const std::filesystem::path& folder,
                                                    std::string_view attempt_id, std::string_view root,
                                                    const HandoffAnswers& handoff, std::string_view ai_use,
                                                    const records::EngLocalState& local, const Clock& clock,
                                                    const WrittenFileHook* written_step = nullptr);

// As freeze_authored_submission, and before freezing anew proves that the
// packed files are the ones reviewed and still the ones on disk: `changed`
// receives every path where reviewed, archive and disk disagree, and a
// non-empty list fails with Execution "files changed while the submission
// was being sealed" before anything is written. A reused record leaves
// `changed` untouched.
Result<FrozenSubmission> seal_editor_submission(const task::folders::EngDirs& dirs, const std::filesystem::path& folder,
                                                std::string_view attempt_id, std::string_view root,
                                                const HandoffAnswers& handoff, std::string_view ai_use,
                                                const records::EngLocalState& local, const Clock& clock,
                                                const std::vector<FrozenFile>& reviewed,
                                                std::vector<std::string>& changed);

// Stores the archive, reads it back and writes the new record. The old
// `intent.json` goes first, so a freeze that fails part way leaves the
// task unfrozen rather than pointing at the wrong archive.
Result<FrozenSubmission> freeze_submission(const std::filesystem::path& folder, std::string_view attempt_id,
                                           std::string_view root, std::string_view archive,
                                           const HandoffAnswers& handoff, std::string_view ai_use, const Clock& clock,
                                           const WrittenFileHook* written_step = nullptr);

// Each file read whole below the project folder (opened with
// open_project_folder; no component followed through a link), as path,
// size and digest, sorted by path; the first that cannot be read fails the
// call.
Result<std::vector<FrozenFile>> hash_project_files(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& paths);
// The same below the open project folder.
Result<std::vector<FrozenFile>> hash_project_files_at(int project_fd, const std::vector<std::string>& paths,
                                                      const ProjectStepHook& before_step = {});

// Every path, in byte order, on which reviewed and archive, or archive and
// disk, disagree (one lacks it, or size or digest differ).
std::vector<std::string> find_changed_files(const std::vector<FrozenFile>& reviewed,
                                            const std::vector<FrozenFile>& archive,
                                            const std::vector<FrozenFile>& disk);

}  // namespace varnex::task::handin
