// HttpTransport over libcurl.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/http_transport.h"

namespace qv {

// Browser identification texts: five for GETs, drawn per GET, and one for POSTs.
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

struct TransportSettings {
  std::string origin;  // "https://host" or "https://host:port", no trailing slash
  std::string caFile;  // PEM bundle to verify the register with; empty: system store
  long connectTimeoutSeconds = 60;
  long idleTimeoutSeconds = 30;  // a transfer that receives nothing this long fails
  int maxRedirects = 10;
};

// Call once before any transfer, while only one thread runs (curl_global_init).
// Safe to call again; later calls do nothing.
void InitializeHttp();

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(TransportSettings settings,
                         AgentSequence& agents = AgentSequence::ProcessWide());
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  TransferResult HttpGetToFile(const std::string& url,
                               const std::filesystem::path& pageFile) override;
  TransferResult HttpPostFormToFile(const std::string& body, const std::filesystem::path& pageFile,
                                    const std::string& objectPath,
                                    const std::string& referrer) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv
