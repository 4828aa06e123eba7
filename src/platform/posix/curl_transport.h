// HttpTransport over libcurl.
#pragma once

#include <memory>
#include <string>

#include "common/http_transport.h"
#include "common/user_agents.h"

namespace qv {

// Hides its libcurl state behind Impl, so this header needs no curl include; copying is deleted
// because each object owns its Impl alone.
class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(TransportSettings settings,
                         AgentSequence& agents = AgentSequence::ProcessWide());
  // Declared here and defined where Impl is complete, since destroying a unique_ptr to an
  // incomplete type does not compile.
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
