// Real git repositories in temporary folders, made by the git on the
// machine with a private HOME and no system config, so that no setting of
// the machine or the user leaks into a fixture.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/process/process.hpp"
#include "support/temp_dir.hpp"

namespace varnex::git_fixture {

namespace fs = std::filesystem;

struct GitRun {
  int code = -1;
  std::string out;
  std::string err;
};

class Sandbox {
 public:
  Sandbox() { fs::create_directories(home()); }

  const fs::path& root() const { return temp_.path(); }
  fs::path home() const { return temp_ / "home"; }
  fs::path operator/(const fs::path& rest) const { return temp_ / rest; }

  GitRun run(const fs::path& cwd, const std::vector<std::string>& args) const {
    os::ProcessSpec spec;
    spec.program = "/usr/bin/git";
    spec.args = args;
    spec.working_dir = cwd;
    spec.environment = os::Environment{
        {"HOME", home().string()},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"PATH", "/usr/bin:/bin"},
        {"LC_ALL", "C"},
        {"GIT_AUTHOR_NAME", "Test"},
        {"GIT_AUTHOR_EMAIL", "test@example.invalid"},
        {"GIT_COMMITTER_NAME", "Test"},
        {"GIT_COMMITTER_EMAIL", "test@example.invalid"},
        {"GIT_AUTHOR_DATE", "1700000000 +0000"},
        {"GIT_COMMITTER_DATE", "1700000000 +0000"},
    };
    os::RunLimits limits;
    limits.timeout = std::chrono::milliseconds(120000);
    auto outcome = os::run_process(spec, limits);
    if (!outcome || !outcome->exit) throw std::runtime_error("git did not run");
    return {outcome->exit->code, std::move(outcome->out.bytes), std::move(outcome->err.bytes)};
  }

  // Runs git and fails the test's set-up when git fails.
  std::string git(const fs::path& cwd, const std::vector<std::string>& args) const {
    GitRun r = run(cwd, args);
    if (r.code != 0) {
      std::string line;
      for (const auto& a : args) line += " " + a;
      throw std::runtime_error("git" + line + " failed: " + r.err);
    }
    return r.out;
  }

  // A fresh repository with a stable config: no file modes, no filters.
  fs::path init(const std::string& name, std::initializer_list<std::string> extra = {}) const {
    const fs::path dir = temp_ / name;
    fs::create_directories(dir);
    std::vector<std::string> args{"init", "-q", "-b", "main"};
    args.insert(args.end(), extra.begin(), extra.end());
    git(dir, args);
    git(dir, {"config", "core.fileMode", "false"});
    return dir;
  }

 private:
  testing_support::TempDir temp_;
};

inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets a file's modification time (and access time) exactly.
inline void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = nanoseconds;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat " + path.string());
  }
}

inline struct timespec mtime_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.string());
  return st.st_mtim;
}

// The output of a -z git command split at NUL bytes.
inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nul = text.find('\0', start);
    if (nul == std::string::npos) nul = text.size();
    parts.push_back(text.substr(start, nul - start));
    start = nul + 1;
  }
  return parts;
}

inline std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace varnex::git_fixture
