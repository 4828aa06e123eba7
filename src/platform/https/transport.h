// One HTTPS exchange: a request goes out, the final answer's body streams
// into a sink. Implementations (libcurl, the Windows HTTP Services) only move
// bytes; what becomes of them (the page file, its cap, redirects, retries) is
// decided once, above them (page_transfer.h and the register's page fetch).
//
// What every implementation promises, whatever the system underneath:
// - ok is true only for an answer with a status below 300 whose whole body
//   went into the sink. A status of 400 or above is a failure of kind
//   HttpStatus with `status` set; its body is dropped.
// - A redirect (301, 302, 303, 307, 308) is not followed: ok is false, the
//   kind is Redirect, `status` is set, `error` holds the Location header as
//   sent (empty when there was none), and its body is dropped.
// - A stop flag handed over with SetStopFlag is polled during the exchange
//   (connecting, waiting and receiving), at least every 200 ms; once it is
//   set the exchange ends with kind Stopped and the sink is not called again.
// - TransferLimits bound every exchange: a connect timeout, an idle timeout
//   and an overall deadline (kind TimedOut).
// - A sink that refuses bytes ends the exchange at once (kind SinkRefused).
// - The cookies an answer sets are sent back with later requests to the same
//   host, whichever transport object makes them.
// - A transport keeps its connection: its GETs go over one connection for as
//   long as the server keeps it open. When the server has closed a reused
//   connection before any byte of the answer came (it said so, closed it
//   while idle, or reset it), the request goes out once more on a new
//   connection, within the same exchange. A stopped, timed-out or otherwise
//   failed exchange leaves its connection behind: the next one starts afresh,
//   and so does a new transport.
// - Nothing is sent on a new connection before the server's certificate has
//   verified.
// - The Retry-After header of an error answer is kept in `retryAfter`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
  TooLarge,           // the body exceeded the page size cap
  PageFile,           // the page file could not be created or written
  Redirect,           // a redirect answer, not followed by the transport itself
  RedirectLoop,       // more redirects in a row than allowed
  ForeignRedirect,    // a redirect away from the register's origin
  DamagedPage,        // the body arrived whole but cannot be a page of the register
  SinkRefused,        // the sink refused the body (reported by the transport only)
  Other,              // anything else (protocol error, ...)
};

struct TransferResult {
  bool ok = false;  // a complete response body is in the sink
  long status = 0;  // HTTP status of the last response, 0 when none came
  TransferFailure failure = TransferFailure::None;
  std::string error;       // what went wrong, for people; empty when ok
  std::string retryAfter;  // the last response's Retry-After header as sent; empty: none

  // Marks the transfer failed, keeping the status that came, so a transport
  // can end with `return result.Fail(...)`.
  TransferResult& Fail(TransferFailure kind, std::string message) {
    ok = false;
    failure = kind;
    error = std::move(message);
    return *this;
  }
};

// The failure in a few words: "host not found", "HTTP status 503", ...
std::string DescribeFailure(const TransferResult& result);

// How long a Retry-After value (seconds, or an HTTP date read against `now`)
// asks the client to wait; nullopt when it is neither. A date already past
// asks for no wait.
std::optional<std::chrono::seconds> RetryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

// A failure that may go away by itself: no answer, a timeout, a body too
// large or damaged, or a status of 429 or 5xx.
bool IsTransientFailure(const TransferResult& result);

struct TransferLimits {
  long connectTimeoutSeconds = 60;
  long idleTimeoutSeconds = 30;  // a transfer that receives nothing this long fails
  long deadlineSeconds = 120;    // a transfer still running after this long fails
};

// What a transport is made with.
struct TransportSettings {
  std::string origin;  // "https://host" or "https://host:port", no trailing slash
  std::string caFile;  // PEM bundle to verify the register with; empty: system store
  TransferLimits limits;
};

// One request as it goes on the wire.
struct HttpRequest {
  std::string url;       // full https URL
  std::string agent;     // the User-Agent
  bool post = false;     // POST of an url-encoded form (HTTP/1.0), else GET (HTTP/1.1)
  std::string body;      // POST only
  std::string referrer;  // empty: no Referer
};

// Where the body of the final answer goes, piece by piece.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // false: no more bytes wanted; the transfer ends with kind SinkRefused.
  virtual bool Take(std::string_view bytes) = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  virtual TransferResult Send(const HttpRequest& request, BodySink& body) = 0;

  // The flag a running transfer polls; nullptr: none. The job sets it before
  // its first transfer; the flag must outlive every later transfer.
  virtual void SetStopFlag(const std::atomic<bool>* stopFlag) { stopFlag_ = stopFlag; }

 protected:
  bool StopRequested() const { return stopFlag_ != nullptr && stopFlag_->load(); }

 private:
  const std::atomic<bool>* stopFlag_ = nullptr;
};

}  // namespace qv
