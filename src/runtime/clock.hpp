// Until the task family has moved: its tests still name the clock here.
#pragma once

#include "util/clock.hpp"

namespace varnex::runtime {
using varnex::Clock;
using varnex::ManualClock;
using varnex::SystemClock;
}  // namespace varnex::runtime
