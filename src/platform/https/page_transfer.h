// A page transfer: one request, its redirects within the register's origin,
// and the final body in the page file. Written once over HttpTransport, so
// both systems keep the same rules:
// - the old page file is removed and a new, empty one created before anything
//   is sent (a page file that cannot be made fails with kind PageFile, and
//   nothing goes out);
// - a body larger than the cap fails with kind TooLarge as soon as it grows
//   past it, so a huge body is never held;
// - a redirect is followed only to the origin of the request's own URL; one
//   elsewhere fails with kind ForeignRedirect, and nothing is sent there;
// - more redirects in a row than allowed fail with kind RedirectLoop;
// - the page file exists afterwards only when the transfer is ok; any failure
//   removes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/https/transport.h"

namespace qv {

inline constexpr std::uint64_t kMaxPageBytes = std::uint64_t{16} << 20;
inline constexpr int kMaxRedirects = 10;

struct PageLimits {
  std::uint64_t maxBytes = kMaxPageBytes;
  int maxRedirects = kMaxRedirects;
};

// The page file while a body streams into it.
class PageFileSink final : public BodySink {
 public:
  // Removes an earlier file at `path` and creates a new, empty one.
  PageFileSink(std::filesystem::path path, std::uint64_t maxBytes);
  ~PageFileSink() override;  // removes the file unless it was committed
  PageFileSink(const PageFileSink&) = delete;
  PageFileSink& operator=(const PageFileSink&) = delete;

  // Empty when the file was made; otherwise why not, naming the path.
  const std::string& OpenError() const { return openError_; }

  bool Take(std::string_view bytes) override;

  // Closes the file and keeps it; false when a write or the close failed
  // (the file is then removed).
  bool Commit();

  bool TooLarge() const { return tooLarge_; }
  bool WriteFailed() const { return writeFailed_; }

 private:
  std::filesystem::path path_;
  UniqueCFile file_;
  std::uint64_t maxBytes_;
  std::uint64_t received_ = 0;
  std::string openError_;
  bool tooLarge_ = false;
  bool writeFailed_ = false;
  bool committed_ = false;
};

// "https://host:port" of an http or https URL, scheme and host in lower case
// and the port always written; nullopt when the URL has no host.
std::optional<std::string> OriginOf(std::string_view url);

// The URL a Location header names, read against the URL that answered.
std::string ResolveLocation(std::string_view base, std::string_view location);

TransferResult TransferToPageFile(HttpTransport& http, HttpRequest request,
                                  const std::filesystem::path& pageFile,
                                  const PageLimits& limits = {});

}  // namespace qv
