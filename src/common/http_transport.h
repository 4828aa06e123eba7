// The two page transfers the register client needs. Each writes the response
// body into the page file; a transfer that fails at any point leaves no page
// file, so a caller never reads a half page or an earlier page.
//
// What every implementation promises, whatever the system underneath:
// - ok is true only for a final answer with a status below 400 whose whole
//   body is in the page file. An answer of 400 or above is a failure of kind
//   HttpStatus with `status` set; its body is dropped.
// - A stop flag handed over with SetStopFlag is polled during the transfer
//   (connecting, waiting and receiving), at least every 200 ms; once it is set
//   the transfer ends with kind Stopped.
// - TransferLimits bound every transfer: connect and idle timeouts, an overall
//   deadline (kind TimedOut), and a body size cap (kind TooLarge, found while
//   receiving, so a huge body is never held).
// - A page file that cannot be created fails with kind PageFile before
//   anything is sent; the message names the path and the reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

enum class TransferFailure {
  None,               // ok
  Stopped,            // a stop request ended the transfer
  TimedOut,           // connect timeout, idle timeout or the overall deadline
  HostNotFound,       // the name did not resolve
  ConnectionRefused,  // nobody listens there
  ConnectionLost,     // reset, cut in the middle of the body, or no answer at all
  TlsVerification,    // the certificate or the host name did not verify
  HttpStatus,         // answered with a status of 400 or above
  TooLarge,           // the body exceeded TransferLimits::maxBodyBytes
  PageFile,           // the page file could not be created or written
  Other,              // anything else (redirect loop, protocol error, ...)
};

struct TransferResult {
  bool ok = false;  // a complete response body is in the page file
  long status = 0;  // HTTP status of the last response, 0 when none came
  TransferFailure failure = TransferFailure::None;
  std::string error;  // what went wrong, for people; empty when ok
};

// The failure in a few words: "host not found", "HTTP status 503", ...
std::string DescribeFailure(const TransferResult& result);

// A failure that may go away by itself: no answer, a timeout, a body too
// large, or a status of 429 or 5xx.
bool IsTransientFailure(const TransferResult& result);

struct TransferLimits {
  long connectTimeoutSeconds = 60;
  long idleTimeoutSeconds = 30;            // a transfer that receives nothing this long fails
  long deadlineSeconds = 120;              // a transfer still running after this long fails
  std::uint64_t maxBodyBytes = 16u << 20;  // a larger body fails the transfer
  int maxRedirects = 10;
};

// What a transport is made with.
struct TransportSettings {
  std::string origin;  // "https://host" or "https://host:port", no trailing slash
  std::string caFile;  // PEM bundle to verify the register with; empty: system store
  TransferLimits limits;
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

  // The flag a running transfer polls; nullptr: none. The job sets it before
  // its first transfer; the flag must outlive every later transfer.
  virtual void SetStopFlag(const std::atomic<bool>* stopFlag) { stopFlag_ = stopFlag; }

 protected:
  bool StopRequested() const { return stopFlag_ != nullptr && stopFlag_->load(); }

 private:
  const std::atomic<bool>* stopFlag_ = nullptr;
};

}  // namespace qv
