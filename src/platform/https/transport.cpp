/*
 * Holds the system-independent helpers over TransferResult. They turn a Retry-After value into a
 * wait, describe a failure in a few words, and tell failures that may pass from lasting ones.
 * RetryAfterDelay trims spaces and tabs, tries DeltaSeconds first and then HttpDate.
 */
#include "platform/https/transport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace qv {

namespace {

// Whole seconds of a delta-seconds value; nullopt unless all digits.
std::optional<long long> DeltaSeconds(std::string_view text) {
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be the number: "120" gives 120, while "120s" or "1.5" fails because
  // parsing stops short of the end.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return seconds;
}

// An HTTP date in its preferred form, "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<std::chrono::system_clock::time_point> HttpDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<char, 4> month{};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  const std::string copy(text);
  // %*3s reads the weekday unchecked and is not counted, nor is %n. %n stores how far the match
  // reached, so trailing text after "GMT" is refused.
  if (std::sscanf(copy.c_str(), "%*3s, %2d %3s %4d %2d:%2d:%2d GMT%n", &day, month.data(), &year,
                  &hour, &minute, &second, &used) != 6 ||
      static_cast<std::size_t>(used) != copy.size()) {
    return std::nullopt;
  }
  // The abbreviation must match exactly, case included: "nov" fails.
  const auto found = std::find(kMonths.begin(), kMonths.end(), std::string_view(month.data()));
  if (found == kMonths.end()) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year),
                            std::chrono::month(static_cast<unsigned>(found - kMonths.begin() + 1)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // ok() rejects days the month lacks, such as 31 Apr. A second of 60 passes, allowing a leap
  // second.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // sys_days counts from the Unix epoch in UTC, matching GMT.
  return sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
}

}  // namespace

std::optional<std::chrono::seconds> RetryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Seconds are tried first, so "0" means no wait.
  if (const auto seconds = DeltaSeconds(value)) return std::chrono::seconds(*seconds);
  const auto date = HttpDate(value);
  if (!date) return std::nullopt;
  // A date at or before now gives zero rather than a negative wait.
  if (*date <= now) return std::chrono::seconds(0);
  // Rounds any fraction up: a date 1.2 s ahead asks for 2 s.
  return std::chrono::ceil<std::chrono::seconds>(*date - now);
}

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
      // Only this kind includes a number, for example "HTTP status 503".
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
    // These two fall through to the generic text after the switch.
    case TransferFailure::Other:
      break;
  }
  return "transfer failed";
}

bool IsTransientFailure(const TransferResult& result) {
  // TooLarge and DamagedPage count as transient. PageFile, Stopped, TLS failures and every
  // redirect kind do not.
  switch (result.failure) {
    case TransferFailure::TimedOut:
    case TransferFailure::HostNotFound:
    case TransferFailure::ConnectionRefused:
    case TransferFailure::ConnectionLost:
    case TransferFailure::TooLarge:
    case TransferFailure::DamagedPage:
      return true;
    case TransferFailure::HttpStatus:
      // 429 and 503 are transient; 404 and 403 are not.
      return result.status == 429 || result.status >= 500;
    default:
      return false;
  }
}

}  // namespace qv
