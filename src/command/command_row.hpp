// Making a command row from its argument readers, its body and its result
// writer. A module registers its rows together with their bodies:
//
//   table.add(sync_command("read_file", with_args(args::text("path")),
//       [&state](std::string path) { return read_file(state, path); },
//       write_workspace_file_content));
//
// Bodies take the read values in order and return Result<T> (or a plain T,
// or void, when they cannot fail). The writer turns the T into the reply:
// JSON text (std::string), a JSON value, std::expected<std::string,
// std::string> (a writer that can fail), RawBytes or a CommandReply. Without
// a writer, texts, numbers, flags, lists, JSON values and RawBytes are written
// as themselves; an empty std::optional result is always written as null.
#pragma once

#include <concepts>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "command/command_args.hpp"
#include "command/command_reply.hpp"
#include "command/command_table.hpp"

namespace varnex {

template <typename... A>
struct ArgList {
  std::tuple<A...> items;
};

// The readers of a row, in the order the body takes its parameters.
template <typename... A>
ArgList<A...> with_args(A... readers) {
  return {std::tuple<A...>(std::move(readers)...)};
}

namespace detail {

CommandReply null_reply();
// The failure value of a body's AppError, recorded in `errors` when given.
CommandReply error_reply(AppError error, RecentErrorLog* errors);
// A body or writer that threw instead of returning an error.
CommandReply unexpected_stop(std::string_view command, std::string_view what, RecentErrorLog* errors);
// A result that cannot be written: the writer's text as a JSON string.
CommandReply writer_failure(std::string_view text);
CommandReply dump_reply(const nlohmann::ordered_json& value);
CommandReply dump_reply(const nlohmann::json& value);

inline CommandReply to_reply(std::string json_text) { return CommandReply::json(std::move(json_text)); }
inline CommandReply to_reply(const nlohmann::json& value) { return dump_reply(value); }
inline CommandReply to_reply(const nlohmann::ordered_json& value) { return dump_reply(value); }
inline CommandReply to_reply(RawBytes raw) { return CommandReply::bytes(std::move(raw.bytes)); }
inline CommandReply to_reply(CommandReply reply) { return reply; }
inline CommandReply to_reply(std::expected<std::string, std::string> written) {
  if (!written) return writer_failure(written.error());
  return CommandReply::json(std::move(*written));
}

template <typename T>
struct is_result : std::false_type {};
template <typename T>
struct is_result<std::expected<T, AppError>> : std::true_type {};

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace detail

// Writes a result as itself: a text as a JSON string, a number, a flag, a
// list or map of such, a JSON value, or raw bytes.
struct WriteAsJson {
  CommandReply operator()(const RawBytes& raw) const { return CommandReply::bytes(raw.bytes); }
  CommandReply operator()(const nlohmann::json& value) const { return detail::dump_reply(value); }
  CommandReply operator()(const nlohmann::ordered_json& value) const { return detail::dump_reply(value); }
  template <typename T>
    requires(!std::same_as<T, nlohmann::json> && !std::same_as<T, nlohmann::ordered_json> &&
             !std::same_as<T, RawBytes> && !detail::is_optional<T>::value)
  CommandReply operator()(const T& value) const {
    return detail::dump_reply(nlohmann::ordered_json(value));
  }
};

// For a body that already wrote its result as JSON text: the text is the
// reply's value, not a JSON string holding it.
struct WriteJsonText {
  CommandReply operator()(std::string text) const { return CommandReply::json(std::move(text)); }
};

namespace detail {

template <typename Writer, typename T>
CommandReply write_result(const Writer& writer, T&& value) {
  using V = std::remove_cvref_t<T>;
  try {
    if constexpr (is_optional<V>::value && !std::is_invocable_v<const Writer&, const V&>) {
      if (!value) return null_reply();
      return to_reply(std::invoke(writer, *value));
    } else {
      return to_reply(std::invoke(writer, std::forward<T>(value)));
    }
  } catch (const nlohmann::json::exception& e) {
    return writer_failure(e.what());
  }
}

template <typename Body, typename Writer, typename... A>
CommandReply run_call(const CommandRequest& request, const ArgList<A...>& list, const Body& body,
                      const Writer& writer) {
  args::ReadContext context{request.name, request.payload, *request.app};
  std::tuple<std::optional<typename A::value_type>...> values;
  std::optional<CommandReply> failed;

  // Readers run in order and stop at the first failure; later ones never run.
  auto read_one = [&]<std::size_t I>() {
    const auto& reader = std::get<I>(list.items);
    auto value = reader.read(context);
    if (!value) {
      failed = args::argument_failure(reader.key, request.name, value.error());
      return false;
    }
    std::get<I>(values).emplace(std::move(*value));
    return true;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(read_one.template operator()<I>() && ...);
  }(std::index_sequence_for<A...>{});
  if (failed) return std::move(*failed);

  auto call = [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    return std::invoke(body, std::move(*std::get<I>(values))...);
  };
  using Seq = std::index_sequence_for<A...>;
  using Returned = std::remove_cvref_t<decltype(call(Seq{}))>;

  if constexpr (std::is_void_v<Returned>) {
    call(Seq{});
    return null_reply();
  } else if constexpr (is_result<Returned>::value) {
    Returned result = call(Seq{});
    if (!result) return error_reply(std::move(result.error()), request.errors);
    if constexpr (std::is_void_v<typename Returned::value_type>) {
      return null_reply();
    } else {
      return write_result(writer, std::move(*result));
    }
  } else {
    return write_result(writer, call(Seq{}));
  }
}

template <typename Body, typename Writer, typename... A>
CommandRow make_row(std::string name, CommandMode mode, ArgList<A...> list, Body body, Writer writer) {
  std::vector<ArgumentSpec> specs;
  std::apply([&](const auto&... reader) { (specs.push_back(reader.spec()), ...); }, list.items);
  auto handler = [list = std::move(list), body = std::move(body), writer = std::move(writer)](
                     CommandRequest&& request) noexcept {
    CommandReply reply = [&]() -> CommandReply {
      try {
        return run_call(request, list, body, writer);
      } catch (const std::exception& e) {
        return unexpected_stop(request.name, e.what(), request.errors);
      } catch (...) {
        return unexpected_stop(request.name, "unknown failure", request.errors);
      }
    }();
    std::move(request.reply).answer(std::move(reply));
  };
  return {std::move(name), mode, std::move(specs), std::move(handler)};
}

}  // namespace detail

// Runs inside the dispatcher call, on the main thread.
template <typename Body, typename Writer = WriteAsJson, typename... A>
CommandRow sync_command(std::string name, ArgList<A...> list, Body body, Writer writer = {}) {
  return detail::make_row(std::move(name), CommandMode::Sync, std::move(list), std::move(body), std::move(writer));
}

// Runs as a task of the worker pool; its arguments are read inside the task.
template <typename Body, typename Writer = WriteAsJson, typename... A>
CommandRow async_command(std::string name, ArgList<A...> list, Body body, Writer writer = {}) {
  return detail::make_row(std::move(name), CommandMode::Async, std::move(list), std::move(body), std::move(writer));
}

}  // namespace varnex
