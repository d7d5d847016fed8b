// A call read from text fails on any repeated key: inside its arguments,
// as the records refuse a repeated member, and anywhere else in the call.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "records/json/repeated_keys.hpp"

namespace varnex::args {

// The argument failure of the argument holding `repeat` ("invalid args
// `{key}` for command `{command}`: duplicate field `{}` at line L column
// C"); a repeat directly among the arguments names the repeated one.
// `to_args` are the steps from the top of the text to the arguments object.
// None when the repeat lies outside the arguments.
std::optional<std::string> repeated_key_failure(const json::RepeatedKey& repeat,
                                                std::initializer_list<std::string_view> to_args,
                                                std::string_view command);

// The failure of a call whose first repeated key lies outside its
// arguments: "invalid call: duplicate field `{}` at line L column C".
std::string repeated_call_key_failure(const json::RepeatedKey& repeat);

}  // namespace varnex::args
