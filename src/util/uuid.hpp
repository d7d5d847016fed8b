// Random (version 4) UUIDs in their canonical lower-case text form.
#pragma once

#include <string>

namespace varnex {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", y one of 8, 9, a, b.
std::string random_uuid_v4();

}  // namespace varnex
