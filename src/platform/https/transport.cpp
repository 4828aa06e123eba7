#include "platform/https/transport.h"

namespace qv {

std::string DescribeFailure(const TransferResult& result) {
  switch (result.failure) {
    case TransferFailure::None:
      return "no failure";
    case TransferFailure::Stopped:
      return "stopped";
    case TransferFailure::TimedOut:
      return "timed out";
    case TransferFailure::HostNotFound:
      return "host not found";
    case TransferFailure::ConnectionRefused:
      return "connection refused";
    case TransferFailure::ConnectionLost:
      return "connection lost";
    case TransferFailure::TlsVerification:
      return "TLS verification failed";
    case TransferFailure::HttpStatus:
      return "HTTP status " + std::to_string(result.status);
    case TransferFailure::TooLarge:
      return "page too large";
    case TransferFailure::PageFile:
      return "page file error";
    case TransferFailure::Redirect:
      return "redirect";
    case TransferFailure::RedirectLoop:
      return "too many redirects";
    case TransferFailure::ForeignRedirect:
      return "redirect to another host";
    case TransferFailure::DamagedPage:
      return "damaged page";
    case TransferFailure::SinkRefused:
    case TransferFailure::Other:
      break;
  }
  return "transfer failed";
}

bool IsTransientFailure(const TransferResult& result) {
  switch (result.failure) {
    case TransferFailure::TimedOut:
    case TransferFailure::HostNotFound:
    case TransferFailure::ConnectionRefused:
    case TransferFailure::ConnectionLost:
    case TransferFailure::TooLarge:
    case TransferFailure::DamagedPage:
      return true;
    case TransferFailure::HttpStatus:
      return result.status == 429 || result.status >= 500;
    default:
      return false;
  }
}

}  // namespace qv
