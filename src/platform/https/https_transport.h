// The system's HTTPS transport, as the front ends get it: libcurl on Linux,
// the Windows HTTP Services (WinHTTP) on Windows.
#pragma once

#include <memory>

#include "platform/https/transport.h"

namespace qv {

// Call once at start-up, while only one thread runs. Later calls do nothing.
void InitializeHttp();

std::unique_ptr<HttpTransport> MakeHttpsTransport(const TransportSettings& settings);

}  // namespace qv
