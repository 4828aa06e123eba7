/*
 * Holds the fixed browser texts sent to the register and draws which GET text to use from a shared
 * 32-bit linear congruential state. Next advances that state atomically and scales it onto the
 * five GET texts. ProcessWide hands out the one sequence the process shares.
 */
#include "common/user_agents.h"

namespace qv {
namespace {

constexpr std::array<std::string_view, kGetAgentCount> kGetAgents = {
    "Mozilla/5.0 (Windows NT 6.2; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/52.0.2743.116 Safari/537.36 Edge/15.15063",
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/52.0.2743.116 Safari/537.36 Edge/15.15063",
    "Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/51.0.2704.79 Safari/537.36 Edge/14.14393",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/64.0.3282.140 Safari/537.36 Edge/17.17134",
    "Mozilla/5.0 (Windows NT 5.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/58.0.3029.110 Safari/537.36 Edge/16.16299",
};

constexpr std::string_view kPostAgent =
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:57.0) Gecko/20100101 Firefox/57.0";

constexpr std::uint32_t kAgentMultiplier = 134775813u;  // 0x08088405

}  // namespace

const std::array<std::string_view, kGetAgentCount>& GetAgents() {
  return kGetAgents;
}

std::string_view PostAgent() {
  return kPostAgent;
}

// Each call advances the state once (state times multiplier plus 1, wrapping at 2^32). The
// compare-exchange loop retries when another thread advanced the state in between, so concurrent
// draws neither repeat nor skip a step.
std::size_t AgentSequence::Next() {
  std::uint32_t current = state_.load(std::memory_order_relaxed);
  std::uint32_t next = 0;
  do {
    next = current * kAgentMultiplier + 1u;
  } while (!state_.compare_exchange_weak(current, next, std::memory_order_relaxed));
  // Takes the high bits: next * 5 / 2^32 is below 5 for every state. From state 0 the first two
  // states are 1 and 134775814, and both give index 0.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(next) * kGetAgentCount) >> 32);
}

AgentSequence& AgentSequence::ProcessWide() {
  static AgentSequence sequence;
  return sequence;
}

}  // namespace qv
