// The request log the project's test servers write (requests.log), taken
// apart: each request is "--- request ---\n", the raw request line and
// headers, a blank line, the body and "\n".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::test {

// The log split into one raw request each (request line, headers, blank line, body).
std::vector<std::string> SplitRequestLog(const std::string& log);

// One logged request taken apart.
struct RawRequest {
  std::string requestLine;                                   // without its CRLF
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;

  // The value of the first header called `name` (any case); nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;
  std::vector<std::string> HeaderNames() const;
};
RawRequest ParseRequest(const std::string& raw);

}  // namespace qv::test
