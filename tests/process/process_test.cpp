#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "os/find_executable.hpp"
#include "os/process/process.hpp"
#include "support/hang.hpp"
#include "support/temp_dir.hpp"

namespace varnex::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using testing_support::kFaultWait;
using testing_support::kHangBound;

fs::path tool(std::string_view name) {
  const char* path = std::getenv("PATH");
  auto found = find_executable_on_path(name, path != nullptr ? path : "");
  if (!found) ADD_FAILURE() << name << " is not on PATH";
  return found.value_or(fs::path("/missing"));
}

ProcessSpec sh(std::string script) { return ProcessSpec{tool("sh"), {"-c", std::move(script)}, {}, {}}; }

RunLimits within(std::chrono::milliseconds timeout) {
  RunLimits limits;
  limits.timeout = timeout;
  return limits;
}

// A process that no longer runs: gone, or a zombie of a parent that does
// not reap (the container's init, say).
bool stopped_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

bool eventually_stopped(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (stopped_running(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class ProcessInFolder : public ::testing::Test {
 protected:

  static std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Waits for a file that a child writes.
  static std::string wait_for_file(const fs::path& p) {
    for (int i = 0; i < 500; ++i) {
      std::string text = read_file(p);
      if (!text.empty() && text.back() == '\n') return text;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no file " << p;
    return {};
  }

  testing_support::TempDir temp_;
  const fs::path& dir_ = temp_.path();
};

TEST(ProcessRun, ExitCodesAndSignalDeathsAreNumbers) {
  struct Case {
    const char* script;
    int code;
    int signal;
  };
  const Case cases[] = {
      {"exit 0", 0, 0},   {"exit 1", 1, 0},   {"exit 42", 42, 0}, {"exit 255", 255, 0},
      {"kill -TERM $$", 143, SIGTERM}, {"kill -KILL $$", 137, SIGKILL},
  };
  for (const Case& c : cases) {
    auto outcome = run_process(sh(c.script), within(10s));
    ASSERT_TRUE(outcome) << c.script << ": " << outcome.error().text();
    EXPECT_FALSE(outcome->timed_out) << c.script;
    ASSERT_TRUE(outcome->exit) << c.script;
    EXPECT_EQ(outcome->exit->code, c.code) << c.script;
    EXPECT_EQ(outcome->exit->signal, c.signal) << c.script;
  }
}

TEST(ProcessRun, CapsHoldExactlyAtTheBoundary) {
  constexpr std::size_t kCap = 262144;
  struct Case {
    bool to_stderr;
    Overflow overflow;
    std::size_t written;
  };
  const Case cases[] = {
      {false, Overflow::KeepPrefix, kCap},           {false, Overflow::KeepPrefix, kCap + 1},
      {true, Overflow::DropCrossingRead, kCap},      {true, Overflow::DropCrossingRead, kCap + 1},
      {true, Overflow::KeepPrefix, kCap + 1},        {false, Overflow::DropCrossingRead, kCap + 100000},
  };
  std::string pattern;
  while (pattern.size() < kCap + 100000) pattern += "0123456789abcdef\n";
  for (const Case& c : cases) {
    const std::string label = (c.to_stderr ? "stderr " : "stdout ") + std::to_string(c.written);
    RunLimits limits = within(20s);
    (c.to_stderr ? limits.err : limits.out) = StreamCap{kCap, c.overflow};
    const std::string script =
        "yes 0123456789abcdef | head -c " + std::to_string(c.written) + (c.to_stderr ? " >&2" : "");
    auto outcome = run_process(sh(script), limits);
    ASSERT_TRUE(outcome) << label;
    const CapturedStream& kept = c.to_stderr ? outcome->err : outcome->out;
    const CapturedStream& other = c.to_stderr ? outcome->out : outcome->err;
    EXPECT_TRUE(other.bytes.empty()) << label;
    EXPECT_EQ(kept.overflowed, c.written > kCap) << label;
    ASSERT_TRUE(outcome->exit) << label;
    EXPECT_EQ(outcome->exit->code, 0) << label;
    if (c.written <= kCap || c.overflow == Overflow::KeepPrefix) {
      EXPECT_EQ(kept.bytes, pattern.substr(0, std::min(c.written, kCap))) << label;
    } else {
      // The read that crossed the cap is dropped whole, and nothing after it.
      EXPECT_LE(kept.bytes.size(), kCap) << label;
      EXPECT_GT(kept.bytes.size() + kPipeReadBytes, kCap) << label;
      EXPECT_EQ(kept.bytes, pattern.substr(0, kept.bytes.size())) << label;
    }
  }
}

TEST(ProcessRun, OutputPastTheCapIsDrainedSoTheChildFinishes) {
  RunLimits limits = within(20s);
  limits.out = StreamCap{1000, Overflow::KeepPrefix};
  limits.err = StreamCap{10, Overflow::DropCrossingRead};
  auto outcome = run_process(sh("head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2; exit 7"), limits);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->timed_out);
  ASSERT_TRUE(outcome->exit);
  EXPECT_EQ(outcome->exit->code, 7);
  EXPECT_EQ(outcome->out.bytes.size(), 1000U);
  EXPECT_TRUE(outcome->out.overflowed);
  EXPECT_TRUE(outcome->err.overflowed);
}

TEST(ProcessRun, ChildWritingForeverEndsAtTheDeadline) {
  auto child = ChildProcess::start(ProcessSpec{tool("yes"), {}, {}, {}});
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  RunLimits limits = within(700ms);
  limits.out = StreamCap{5000, Overflow::KeepPrefix};
  const auto begin = Clock::now();
  auto outcome = child->collect(limits);
  const auto took = Clock::now() - begin;
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_FALSE(outcome->exit);
  EXPECT_EQ(outcome->out.bytes.size(), 5000U);
  EXPECT_TRUE(outcome->out.overflowed);
  EXPECT_GE(took, 700ms);
  EXPECT_LT(took, kHangBound) << "the deadline did not end the run";
  EXPECT_TRUE(stopped_running(pid));
}

TEST(ProcessRun, ChildSleepingPastTheDeadlineIsKilled) {
  auto child = ChildProcess::start(ProcessSpec{tool("sleep"), {"300"}, {}, {}});
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  const auto begin = Clock::now();
  auto outcome = child->collect(within(300ms));
  const auto took = Clock::now() - begin;
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_FALSE(outcome->exit);
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, kHangBound) << "the sleeper was waited for";
  EXPECT_TRUE(stopped_running(pid));
}

TEST(ProcessRun, GrandchildHoldingThePipeDoesNotOutlastTheDeadline) {
  // The child exits at once; the grandchild it leaves keeps standard output
  // open, so the output never ends by itself.
  const auto begin = Clock::now();
  auto outcome = run_process(sh("sleep 300 & echo $!; exit 3"), within(800ms));
  const auto took = Clock::now() - begin;
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->timed_out);
  ASSERT_TRUE(outcome->exit);
  EXPECT_EQ(outcome->exit->code, 3);
  EXPECT_LT(took, kHangBound) << "the grandchild was waited for";
  const pid_t grandchild = std::stoi(outcome->out.bytes);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(eventually_stopped(grandchild));
}

TEST(ProcessRun, StopRequestEndsTheRunAndItsGroupAtOnce) {
  // The client closing mid-run: a grandchild holds the pipe and the
  // deadline is far away, yet the run ends when the stop comes.
  for (const bool before_collect : {false, true}) {
    std::stop_source stop;
    if (before_collect) stop.request_stop();
    RunLimits limits = within(kFaultWait);
    limits.stop = stop.get_token();
    std::thread stopper;
    if (!before_collect) stopper = std::thread([&stop] {
      std::this_thread::sleep_for(300ms);
      stop.request_stop();
    });
    const auto begin = Clock::now();
    auto outcome = run_process(sh("sleep 300 & echo $!; exec sleep 300"), limits);
    const auto took = Clock::now() - begin;
    if (stopper.joinable()) stopper.join();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->stopped);
    EXPECT_FALSE(outcome->timed_out);
    EXPECT_FALSE(outcome->exit);
    EXPECT_LT(took, kHangBound) << "the stop did not end the run";
    if (!before_collect) {
      const pid_t grandchild = std::stoi(outcome->out.bytes);
      EXPECT_TRUE(eventually_stopped(grandchild));
    }
  }
}

TEST(ProcessRun, WithoutDeadlineWaitsForTheEnd) {
  auto outcome = run_process(sh("sleep 0.3; echo done; echo oops >&2"), RunLimits{});
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->timed_out);
  EXPECT_EQ(outcome->out.bytes, "done\n");
  EXPECT_EQ(outcome->err.bytes, "oops\n");
}

TEST(ProcessRun, EnvironmentIsPassedExactly) {
  const Environment env = {{"A", "1"}, {"B", "x=y"}, {"EMPTY", ""}, {"SPACED", " a\tb \n"}, {"PATH", "/nowhere"}};
  auto outcome = run_process(ProcessSpec{tool("env"), {"-0"}, env, {}}, within(10s));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->out.bytes, "A=1\0B=x=y\0EMPTY=\0SPACED= a\tb \n\0PATH=/nowhere\0"s);

  auto empty = run_process(ProcessSpec{tool("env"), {"-0"}, Environment{}, {}}, within(10s));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->out.bytes, "");

  ::setenv("VARNEX_PROCESS_TEST_INHERITED", "yes", 1);
  auto inherited = run_process(ProcessSpec{tool("env"), {}, std::nullopt, {}}, within(10s));
  ::unsetenv("VARNEX_PROCESS_TEST_INHERITED");
  ASSERT_TRUE(inherited);
  EXPECT_NE(inherited->out.bytes.find("VARNEX_PROCESS_TEST_INHERITED=yes\n"), std::string::npos);
}

TEST(ProcessRun, CurrentEnvironmentListsTheClientsVariables) {
  ::setenv("VARNEX_PROCESS_TEST_OWN", "a=b", 1);
  const Environment env = current_environment();
  ::unsetenv("VARNEX_PROCESS_TEST_OWN");
  EXPECT_NE(std::find(env.begin(), env.end(), std::pair<std::string, std::string>("VARNEX_PROCESS_TEST_OWN", "a=b")),
            env.end());
}

TEST_F(ProcessInFolder, WorkingFolderIsSetAndStandardInputIsEmpty) {
  ProcessSpec spec = sh("pwd -P; cat; echo end");
  spec.working_dir = dir_;
  auto outcome = run_process(spec, within(10s));
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->timed_out);
  EXPECT_EQ(outcome->out.bytes, fs::canonical(dir_).string() + "\nend\n");
}

TEST_F(ProcessInFolder, StartFailuresAreErrorsNotExitCodes) {
  const fs::path plain = dir_ / "plain.txt";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    ProcessSpec spec;
    const char* text;
  };
  const Case cases[] = {
      {ProcessSpec{"/nonexistent/program", {}, {}, {}}, "No such file or directory"},
      {ProcessSpec{"sh", {"-c", "exit 0"}, {}, {}}, "not absolute"},
      {ProcessSpec{plain, {}, {}, {}}, "Permission denied"},
      {ProcessSpec{dir_, {}, {}, {}}, "Permission denied"},
      {ProcessSpec{tool("true"), {}, {}, dir_ / "missing"}, "No such file or directory"},
      {ProcessSpec{tool("true"), {std::string("a\0b", 3)}, {}, {}}, "NUL"},
      {ProcessSpec{tool("true"), {}, Environment{{"A=B", "1"}}, {}}, "cannot be passed"},
  };
  for (const Case& c : cases) {
    auto child = ChildProcess::start(c.spec);
    ASSERT_FALSE(child) << c.spec.program;
    EXPECT_EQ(child.error().kind(), ErrorKind::Io);
    EXPECT_NE(child.error().text().find(c.text), std::string::npos) << child.error().text();
  }
}

TEST_F(ProcessInFolder, AbandonedChildIsKilledWithItsGroup) {
  const fs::path pids = dir_ / "pids";
  pid_t child_pid = 0;
  {
    auto child = ChildProcess::start(sh("sleep 300 & echo $! > '" + pids.string() + "'; exec sleep 300"));
    ASSERT_TRUE(child);
    child_pid = child->pid();
    wait_for_file(pids);
    const auto begin = Clock::now();
    child = ChildProcess::start(sh("exit 0"));  // replacing it abandons the first
    EXPECT_LT(Clock::now() - begin, kHangBound) << "the abandoned child was waited for";
    ASSERT_TRUE(child);
  }
  EXPECT_TRUE(stopped_running(child_pid));
  EXPECT_TRUE(eventually_stopped(std::stoi(read_file(pids))));
}

TEST_F(ProcessInFolder, DetachedStartHasItsOwnSessionAndNullStreamsAndIsReaped) {
  const fs::path report = dir_ / "report";
  const std::string script =
      "import os, sys\n"
      "fds = [os.readlink('/proc/self/fd/%d' % i) for i in range(3)]\n"
      "open(sys.argv[1], 'w').write('%d %d %s\\n' % (os.getpid(), os.getsid(0), ' '.join(fds)))\n";
  ASSERT_TRUE(start_detached(ProcessSpec{tool("python3"), {"-c", script, report.string()}, {}, {}}));
  std::istringstream fields(wait_for_file(report));
  pid_t pid = 0;
  pid_t sid = 0;
  std::string in, out, err;
  fields >> pid >> sid >> in >> out >> err;
  EXPECT_EQ(sid, pid);
  EXPECT_NE(sid, ::getsid(0));
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(out, "/dev/null");
  EXPECT_EQ(err, "/dev/null");
  // Our own child until it ends: gone from the table means it was reaped.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !fs::exists("/proc/" + std::to_string(pid));
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST(ProcessRun, DetachedStartFailureIsReported) {
  auto r = start_detached(ProcessSpec{"/nonexistent/editor", {"/tmp"}, {}, {}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("No such file or directory"), std::string::npos);
}

// The reading ends of a child's pipes: non-blocking, keeping their other
// flags, or an error with the system's text instead of a drain loop that
// would block later on a descriptor it believed non-blocking.
TEST_F(ProcessInFolder, NonBlockingModeIsSetOrItsFailureIsAnError) {
  const int appending = ::open((dir_ / "log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int as_path = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);  // flags readable, not settable
  int closed[2] = {-1, -1};
  ASSERT_EQ(::pipe2(closed, O_CLOEXEC), 0);
  ::close(closed[0]);
  ::close(closed[1]);
  ASSERT_GE(appending, 0);
  ASSERT_GE(as_path, 0);
  struct Case {
    const char* name;
    int fd;
    const char* error;  // empty: set
  };
  for (const Case& c : {Case{"a file opened for appending", appending, ""},
                        Case{"a closed descriptor", closed[0], "Bad file descriptor (os error 9)"},
                        Case{"a descriptor opened only as a path", as_path, "Bad file descriptor (os error 9)"}}) {
    SCOPED_TRACE(c.name);
    const int before = ::fcntl(c.fd, F_GETFL);
    const Result<void> set = set_nonblocking(c.fd);
    if (*c.error == '\0') {
      EXPECT_TRUE(set) << set.error().text();
      EXPECT_EQ(::fcntl(c.fd, F_GETFL), before | O_NONBLOCK);
      EXPECT_NE(before & O_APPEND, 0);
    } else {
      EXPECT_FALSE(set);
      if (!set) {
        EXPECT_EQ(set.error(), AppError::io(c.error));
      }
    }
  }
  ::close(appending);
  ::close(as_path);
}

}  // namespace
}  // namespace varnex::os
