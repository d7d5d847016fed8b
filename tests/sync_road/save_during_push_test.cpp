// A save that lands while a push decides which dirty marks it drops keeps
// its mark: the push compares the files with what it sent under the
// journal's lock, and a save holds that lock from its mark to its end.
#include <gtest/gtest.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <semaphore>
#include <thread>

#include "fake_platform/held_reply.hpp"
#include "sync/sync_push.hpp"
#include "support/lock_wait.hpp"
#include "sync_road/road_fixture.hpp"
#include "workspace/workspace_files.hpp"

namespace varnex::sync {
namespace {

using fake::Reply;
using testing_support::kState;
using testing_support::RoadFixture;
using testing_support::slurp;
using workspace::SaveHook;
using workspace::SaveSite;
using workspace::SaveStep;

// A push held at one of its seams (by default where it decides its marks)
// until the test lets it on. The waits are bounded only so that a fault
// fails the test instead of hanging it.
class HeldDecision {
 public:
  explicit HeldDecision(SyncState& sync) : HeldDecision(sync.before_push_marks) {}
  explicit HeldDecision(std::function<void()>& seam) : seam_(seam) {
    seam_ = [this] {
      arrived_.release();
      go_on_ = go_.try_acquire_for(std::chrono::minutes(1));
    };
  }
  ~HeldDecision() {
    let_on();
    seam_ = nullptr;
  }
  bool wait_arrived() { return arrived_.try_acquire_for(std::chrono::minutes(1)); }
  void let_on() {
    if (!let_on_) go_.release();
    let_on_ = true;
  }
  bool went_on_by_guard() const { return !go_on_; }

 private:
  std::function<void()>& seam_;
  std::binary_semaphore arrived_{0};
  std::binary_semaphore go_{0};
  bool let_on_ = false;
  bool go_on_ = true;
};

// "a.txt" saved as "first" and not yet pushed; the platform holds its
// answer to the next push.
struct DirtyBeforeThePush : RoadFixture {
  fake::HeldReply held;
  std::optional<HeldDecision> decision;

  DirtyBeforeThePush() {
    activate();
    save("a.txt", "first");
    server.on("PATCH", std::string(kState)).handle(held.responder(Reply::json(200, R"({"revision":6})")));
    decision.emplace(core.sync);
  }

  std::atomic<pid_t> pusher{0};
  std::atomic<bool> pushed{false};

  // sync_now, or the push of a resolution that keeps the local work.
  std::thread start_push(bool keep_local = false) {
    return std::thread([this, keep_local] {
      pusher = testing_support::this_thread_id();
      if (keep_local) {
        EXPECT_TRUE(resolve_sync_conflict(sign_in.context(), core, &app, "keep_local"));
      } else {
        (void)sync_now(sign_in.context(), core, &app);
      }
      pushed = true;
    });
  }

  // Until the push, let on, has ended or waits for a lock (the journal's,
  // held by a save); false when neither comes within the guard's minute.
  bool until_the_push_waits_or_ends() {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!pushed && !testing_support::waits_on_a_lock(pusher)) {
      if (std::chrono::steady_clock::now() > guard) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // The push's answer let go, and the push held where it decides.
  void until_the_push_decides() {
    held.wait_arrived();
    held.let_go();
    ASSERT_TRUE(decision->wait_arrived()) << "the push never came to its marks";
  }

  std::vector<std::string> dirty() const { return core.sync.load().dirty_paths; }

  // Once nothing holds the push any more, the next sync sends `text` and
  // leaves nothing dirty.
  void expect_next_sync_sends(const std::string& text) {
    EXPECT_FALSE(decision->went_on_by_guard());
    decision.reset();
    ASSERT_TRUE(sync_now(sign_in.context(), core, &app));
    const auto sent = server.requests_to("PATCH", kState);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().json()["workspace"]["files"]["a.txt"], text);
    EXPECT_TRUE(dirty().empty());
  }
};

// The push read "first" and sent it; the save of "second" runs while the
// push decides: whole, or held between its mark (the path already dirty:
// the journal stays as it is) and its exchange into place.
TEST(SaveDuringPush, ASaveWhileThePushDecidesStaysDirty) {
  struct Case {
    const char* name;
    std::optional<SaveStep> decided_at;  // the save's step where the push goes on; none: after the save
  } cases[] = {{"a whole save", std::nullopt}, {"a save between its mark and its exchange", SaveStep::rename}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DirtyBeforeThePush fx;
    std::thread push = fx.start_push();
    fx.until_the_push_decides();
    const SaveHook hook = [&](const SaveSite& site) -> Result<void> {
      if (c.decided_at == site.step) fx.decision->let_on();
      return {};
    };
    auto saved = workspace::write_file(fx.core, WriteRequest{"a.txt", "second", 0}, hook);
    fx.decision->let_on();
    push.join();
    ASSERT_TRUE(saved) << error_message(saved.error());
    EXPECT_EQ(fx.server.requests_to("PATCH", kState).at(0).json()["workspace"]["files"]["a.txt"], "first");
    EXPECT_EQ(fx.dirty(), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(fx.core.sync.phase(), SyncPhase::saved_local);
    fx.expect_next_sync_sends("second");
  }
}

// The same for the push of a resolution that keeps the local work: a save
// made while it is on the wire (the phase stays `conflict` meanwhile) is
// still to be pushed once the conflict is over.
TEST(SaveDuringPush, ASaveWhileKeepLocalDecidesStaysDirty) {
  DirtyBeforeThePush fx;
  ASSERT_TRUE(fx.core.sync.update([](Journal& journal) { journal.conflict_server_rev = 9; }));
  fx.core.sync.set_phase(SyncPhase::conflict);
  std::thread push = fx.start_push(true);
  fx.until_the_push_decides();
  auto saved = workspace::write_file(fx.core, WriteRequest{"a.txt", "second", 0});
  fx.decision->let_on();
  push.join();
  ASSERT_TRUE(saved) << error_message(saved.error());
  const auto sent = fx.server.requests_to("PATCH", kState);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["baseRevision"], 9);
  EXPECT_EQ(sent[0].json()["workspace"]["files"]["a.txt"], "first");
  EXPECT_EQ(fx.dirty(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(fx.core.sync.load().conflict_server_rev, std::nullopt);
  EXPECT_EQ(fx.core.sync.phase(), SyncPhase::saved_local);
  fx.expect_next_sync_sends("second");
}

// A save whose text a push read once it was in place, and that a later step
// (a full disk at the revision) takes back: the file holds "first" again,
// which the platform never got, so its mark must outlast the push.
TEST(SaveDuringPush, ASaveTakenBackAfterThePushReadItStaysDirty) {
  DirtyBeforeThePush fx;
  std::optional<std::thread> push;
  const SaveHook hook = [&](const SaveSite& site) -> Result<void> {
    if (site.step != SaveStep::record_revision) return {};
    push.emplace(fx.start_push());
    fx.until_the_push_decides();
    fx.decision->let_on();
    EXPECT_TRUE(fx.until_the_push_waits_or_ends());
    return fail(io_error_from_errno(ENOSPC));
  };
  auto saved = workspace::write_file(fx.core, WriteRequest{"a.txt", "second", 0}, hook);
  ASSERT_TRUE(push);
  push->join();
  ASSERT_FALSE(saved);
  EXPECT_EQ(slurp(fx.root() / "a.txt"), "first");
  EXPECT_EQ(fx.server.requests_to("PATCH", kState).at(0).json()["workspace"]["files"]["a.txt"], "second");
  EXPECT_EQ(fx.dirty(), std::vector<std::string>{"a.txt"});
  fx.expect_next_sync_sends("first");
}

// A save that fails after its text was put in place, of a path the journal
// did not hold: the push read the text the save then takes back, so the
// mark must stay (the platform holds what the disk no longer does), at
// every step that follows the exchange.
TEST(SaveDuringPush, AFailedSaveThePushReadKeepsItsMarkThoughNewToTheJournal) {
  for (const SaveStep failing : {SaveStep::flush_folder, SaveStep::record_revision, SaveStep::log_event}) {
    SCOPED_TRACE(static_cast<int>(failing));
    DirtyBeforeThePush fx;
    testing_support::put(fx.root() / "b.txt", "pushed before");  // on the platform already, not dirty
    std::optional<std::thread> push;
    const SaveHook hook = [&](const SaveSite& site) -> Result<void> {
      if (site.step != failing) return {};
      push.emplace(fx.start_push());
      fx.until_the_push_decides();
      fx.decision->let_on();
      EXPECT_TRUE(fx.until_the_push_waits_or_ends());
      return fail(io_error_from_errno(ENOSPC));
    };
    auto saved = workspace::write_file(fx.core, WriteRequest{"b.txt", "taken back", 0}, hook);
    ASSERT_TRUE(push);
    push->join();
    ASSERT_FALSE(saved);
    EXPECT_EQ(slurp(fx.root() / "b.txt"), "pushed before");
    const auto sent = fx.server.requests_to("PATCH", kState);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["workspace"]["files"]["b.txt"], "taken back");
    EXPECT_EQ(fx.dirty(), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(fx.core.sync.phase(), SyncPhase::saved_local);
    EXPECT_FALSE(fx.decision->went_on_by_guard());
    fx.decision.reset();
    ASSERT_TRUE(sync_now(fx.sign_in.context(), fx.core, &fx.app));
    EXPECT_EQ(fx.server.requests_to("PATCH", kState).back().json()["workspace"]["files"]["b.txt"], "pushed before");
    EXPECT_TRUE(fx.dirty().empty());
  }
}

// A push reads and hashes the dirty files it sent to judge their marks; a
// save beside it never waits for those reads. The push is held once it has
// read 16 MiB of dirty files: a save answers meanwhile, and keeps its mark.
TEST(SaveDuringPush, ASaveAnswersWhileThePushReadsItsMarks) {
  DirtyBeforeThePush fx;
  fx.decision.reset();
  fx.held.let_go();
  const std::string large(16 << 20, 'x');
  fx.save("large.txt", large);
  HeldDecision reads(fx.core.sync.after_push_reads);
  std::thread push = fx.start_push();
  ASSERT_TRUE(reads.wait_arrived()) << "the push never read its marks";
  auto saved = workspace::write_file(fx.core, WriteRequest{"small.txt", "typed beside the push", 0});
  reads.let_on();
  push.join();
  EXPECT_FALSE(reads.went_on_by_guard()) << "the save waited for the push's reads";
  ASSERT_TRUE(saved) << error_message(saved.error());
  EXPECT_EQ(fx.server.requests_to("PATCH", kState).at(0).json()["workspace"]["files"]["large.txt"].get<std::string>().size(),
            large.size());
  EXPECT_EQ(fx.dirty(), std::vector<std::string>{"small.txt"});
}

}  // namespace
}  // namespace varnex::sync
