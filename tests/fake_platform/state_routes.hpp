// A session's state endpoint that checks revisions as the platform does: a
// save whose baseRevision is the current revision is stored under the next
// one; any other is refused with 409 and the current revision. The check
// runs when the request arrives, before the answer goes out, so two saves
// in flight meet each other as they would on the platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "fake_platform/fake_platform.hpp"

namespace varnex::fake {

class RevisionedState {
 public:
  // `before_answer` runs after the check and before the answer goes out: a
  // test holds the answer there (`fake::HeldReply`) to act while a save is
  // in flight.
  using BeforeAnswer = std::function<void(const RecordedRequest&)>;
  RevisionedState(FakePlatform& server, std::string_view session_id, std::uint64_t revision,
                  BeforeAnswer before_answer = {});

  std::uint64_t revision() const { return revision_->load(); }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> revision_;
};

}  // namespace varnex::fake
