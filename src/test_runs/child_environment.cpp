#include <array>
#include <sys/stat.h>

#include "session_setup/materialize.hpp"
#include "os/find_executable.hpp"
#include "test_runs/test_runs.hpp"
#include "util/unicode.hpp"

namespace varnex::test_runs {
namespace {

constexpr std::array<std::string_view, 7> kSensitiveWords = {"KEY",     "TOKEN",   "SECRET", "PASSWORD",
                                                             "CREDENTIAL", "PRIVATE", "AUTH"};

// The Unicode upper-case mapping as far as it can produce ASCII letters:
// ASCII itself and the few other characters whose upper case holds one
// (dotless i, long s, sharp s, the Latin ligatures, and the letters whose
// upper case is an ASCII letter with a combining mark). Every other
// character upper-cases to something that is not ASCII and is kept as it
// is, since it cannot take part in an ASCII word either way.
std::string upper_case_for_words(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t at = pos;
    const auto c = decode_utf8_at(name, pos);
    if (!c) {
      out.append(name.substr(at, pos - at));
      continue;
    }
    if (*c < 0x80) {
      const char ch = static_cast<char>(*c);
      out.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
      continue;
    }
    switch (*c) {
      case U'\u0131': out += "I"; break;
      case U'\u017F': out += "S"; break;
      case U'\u00DF': out += "SS"; break;
      case U'\uFB00': out += "FF"; break;
      case U'\uFB01': out += "FI"; break;
      case U'\uFB02': out += "FL"; break;
      case U'\uFB03': out += "FFI"; break;
      case U'\uFB04': out += "FFL"; break;
      case U'\uFB05':
      case U'\uFB06': out += "ST"; break;
      case U'\u0149': out += "\u02BCN"; break;
      case U'\u01F0': out += "J\u030C"; break;
      case U'\u1E96': out += "H\u0331"; break;
      case U'\u1E97': out += "T\u0308"; break;
      case U'\u1E98': out += "W\u030A"; break;
      case U'\u1E99': out += "Y\u030A"; break;
      case U'\u1E9A': out += "A\u02BE"; break;
      default: out.append(name.substr(at, pos - at));
    }
  }
  return out;
}

bool is_path_name(std::string_view name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = name[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != "PATH"[i]) return false;
  }
  return true;
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace

bool is_sensitive_env_name(std::string_view name) {
  const std::string upper = upper_case_for_words(name);
  for (const std::string_view word : kSensitiveWords) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

os::Environment filtered_environment(const os::Environment& inherited) {
  os::Environment out;
  for (const auto& [name, value] : inherited) {
    // A pair that is not text cannot be handed on as text.
    if (!is_valid_utf8(name) || !is_valid_utf8(value)) continue;
    if (is_path_name(name) || is_sensitive_env_name(name)) continue;
    out.emplace_back(name, value);
  }
  return out;
}

os::Environment test_child_environment(const os::Environment& inherited) {
  os::Environment env = filtered_environment(inherited);
  // Set, not added: with two entries of one name the child would read the
  // inherited one first.
  std::erase_if(env, [](const auto& pair) {
    return pair.first == "PYTHONDONTWRITEBYTECODE" || pair.first == "PYTHONNOUSERSITE";
  });
  env.emplace_back("PATH", std::string(session::kTestRunPath));
  env.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
  env.emplace_back("PYTHONNOUSERSITE", "1");
  return env;
}

std::optional<std::filesystem::path> resolve_test_program(std::string_view program,
                                                          const std::filesystem::path& root,
                                                          const std::filesystem::path& client_folder,
                                                          std::string_view client_path) {
  if (program.empty() || program.find('\0') != std::string_view::npos) return std::nullopt;
  if (program.find('/') != std::string_view::npos) {
    std::filesystem::path path(program);
    if (path.is_relative()) path = root / path;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
    return std::nullopt;
  }
  if (auto found = os::find_executable_on_path(program, session::kTestRunPath)) return found;
  if (!client_folder.empty() && is_executable_file(client_folder / program)) return client_folder / program;
  return os::find_executable_on_path(program, client_path);
}

}  // namespace varnex::test_runs
