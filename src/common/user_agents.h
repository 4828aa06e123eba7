// The browser identification texts the register is sent, and the draw of a
// GET's text. Shared by the transports of both systems.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv {

// Five texts for GETs, drawn per GET, and one for POSTs.
inline constexpr std::size_t kGetAgentCount = 5;
const std::array<std::string_view, kGetAgentCount>& GetAgents();
std::string_view PostAgent();

// The draw of a GET agent: a 32-bit linear congruential state, starting at 0,
// advanced once per GET. The process has one (ProcessWide); tests make their own.
class AgentSequence {
 public:
  std::size_t Next();  // index into GetAgents()
  static AgentSequence& ProcessWide();

 private:
  std::atomic<std::uint32_t> state_{0};
};

}  // namespace qv
