/*
 * Keeps the command rows by name and lists them for comparison with the page's command layer.
 * Modules fill the table through `add`; `find` then serves single lookups, while
 * `describe_commands` builds its JSON from the sorted `rows`.
 */
#include "command/command_table.hpp"

#include <algorithm>
#include <stdexcept>

namespace varnex {

std::string_view mode_name(CommandMode mode) { return mode == CommandMode::Sync ? "sync" : "async"; }

void CommandTable::add(CommandRow row) {
  // Copied first because the `emplace` call moves `row`, and the error text still needs the name.
  std::string name = row.name;
  if (!rows_.emplace(name, std::move(row)).second) {
    throw std::logic_error("command registered twice: " + name);
  }
}

const CommandRow* CommandTable::find(std::string_view name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

std::vector<const CommandRow*> CommandTable::rows() const {
  std::vector<const CommandRow*> out;
  out.reserve(rows_.size());
  // The pointers refer to the table's own rows, so they must not outlive it. Sorting makes up for
  // the map's unspecified order.
  for (const auto& [name, row] : rows_) out.push_back(&row);
  std::ranges::sort(out, {}, &CommandRow::name);
  return out;
}

nlohmann::ordered_json describe_commands(const CommandTable& table) {
  auto list = nlohmann::ordered_json::array();
  for (const CommandRow* row : table.rows()) {
    auto keys = nlohmann::ordered_json::array();
    bool takes_app = false;
    for (const auto& arg : row->arguments) {
      if (arg.from_payload()) {
        keys.push_back(arg.key);
      } else {
        takes_app = true;
      }
    }
    nlohmann::ordered_json entry;
    entry["name"] = row->name;
    entry["mode"] = mode_name(row->mode);
    entry["app"] = takes_app;
    entry["args"] = std::move(keys);
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace varnex
