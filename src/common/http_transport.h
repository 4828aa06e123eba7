// The two page transfers the register client needs. Each writes the response
// body into the page file; a transfer that fails at any point leaves no page
// file, so a caller never reads a half page or an earlier page.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

// Where and how a transport reaches the register.
struct TransportSettings {
  std::string origin;  // "https://host" or "https://host:port", no trailing slash
  std::string caFile;  // PEM bundle to verify the register with; empty: system store
  long connectTimeoutSeconds = 60;
  long idleTimeoutSeconds = 30;  // a transfer that receives nothing this long fails
  int maxRedirects = 10;
};

struct TransferResult {
  bool ok = false;    // a complete response body is in the page file
  long status = 0;    // HTTP status of the last response, 0 when none came
  std::string error;  // what went wrong, empty when ok
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // GET of a full https URL.
  virtual TransferResult HttpGetToFile(const std::string& url,
                                       const std::filesystem::path& pageFile) = 0;

  // POST of an url-encoded form body to `objectPath` on the register's origin,
  // with `referrer` sent as the Referer.
  virtual TransferResult HttpPostFormToFile(const std::string& body,
                                            const std::filesystem::path& pageFile,
                                            const std::string& objectPath,
                                            const std::string& referrer) = 0;
};

}  // namespace qv
