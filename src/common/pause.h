// How the engine waits between requests. The shipped programs sleep; tests
// record the durations and return at once.
#pragma once

#include <chrono>
#include <functional>

namespace qv {

using Pause = std::function<void(std::chrono::milliseconds)>;

}  // namespace qv
