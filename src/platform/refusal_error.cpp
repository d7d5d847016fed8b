/*
 * Reads a refused reply's body as JSON and moves the text under "error" out of the parsed value,
 * which is local anyway.
 */
#include "platform/refusal_error.hpp"

#include "records/json/json.hpp"

namespace varnex::platform {

std::optional<std::string> refusal_error_text(std::string_view body) {
  auto value = json::read_json_value(body);
  if (!value || !value->is_object()) return std::nullopt;
  const auto error = value->find("error");
  if (error == value->end() || !error->is_string()) return std::nullopt;
  return std::move(error->get_ref<std::string&>());
}

}  // namespace varnex::platform
