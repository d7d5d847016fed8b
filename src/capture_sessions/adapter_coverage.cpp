// The fixed limits of each agent adapter's recording.
#include "capture_sessions/capture_sessions.hpp"

namespace varnex::capture_sessions {

std::vector<std::string> describe_adapter_coverage(std::string_view adapter) {
  if (adapter == "cursor") {
    return {"Cursor Tab inline completions", "Manual keystrokes outside agent hooks",
            "Cloud background agents not in this folder"};
  }
  if (adapter == "claude-code") {
    // "(not installed)" is part of the text; nothing on the computer is checked.
    return {"PreToolUse permission gating (not installed)", "Hidden model chain-of-thought",
            "Edits outside Claude Code tool calls"};
  }
  if (adapter == "codex-app-server") {
    return {"Independent Codex sessions not started through Varnex", "Codex cloud runs", "Reasoning token streams"};
  }
  return {"Unknown adapter \u2014 coverage limits not declared"};
}

}  // namespace varnex::capture_sessions
