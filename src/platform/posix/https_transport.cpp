/*
 * Supplies the HTTPS transport on POSIX as a CurlTransport built from the given settings and agent
 * sequence.
 */
#include "platform/https_transport.h"

#include "platform/posix/curl_transport.h"

namespace qv {

std::unique_ptr<HttpTransport> MakeHttpsTransport(const TransportSettings& settings,
                                                  AgentSequence& agents) {
  return std::make_unique<CurlTransport>(settings, agents);
}

}  // namespace qv
