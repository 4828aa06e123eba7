/*
 * Streams one request's final answer into a page file, following redirects that stay on the first
 * URL's origin, and keeps the file only when the transfer ends ok. PageFileSink owns the file. Its
 * constructor removes any old file and creates an empty one. Take counts and writes each piece
 * against the cap. Commit closes and keeps the file, and the destructor removes any file it did
 * not commit. TransferToPageFile drives an HttpTransport with that one sink and judges each
 * Location with OriginOf and ResolveLocation. It then turns the sink's flags into a failure kind
 * before committing.
 */
#include "platform/https/page_transfer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/utf8_path.h"

namespace qv {

namespace fs = std::filesystem;

PageFileSink::PageFileSink(fs::path path, std::uint64_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {
  std::error_code error;
  // With an error_code, fs::remove reports an error only when an existing file cannot be removed;
  // an absent file is fine. On an error nothing is created.
  fs::remove(path_, error);
  if (error) {
    openError_ = "cannot remove the old page file " + PathUtf8(path_) + ": " + error.message();
    return;
  }
  file_ = OpenCFile(path_, "wb");
  if (!file_) {
    openError_ = "cannot create the page file " + PathUtf8(path_) + ": " + std::strerror(errno);
  }
}

PageFileSink::~PageFileSink() {
  // After an open error nothing is touched, and a committed file is kept.
  if (committed_ || !openError_.empty()) return;
  // The file is closed before removal, since Windows refuses to delete an open file.
  file_.reset();
  std::error_code ignored;
  fs::remove(path_, ignored);
}

bool PageFileSink::Take(std::string_view bytes) {
  if (!file_ || tooLarge_ || writeFailed_) return false;
  // The count grows before the check, so a piece that carries the total past the cap is not
  // written at all. With a cap of 100, pieces of 60 and 50 reach 110, and the second is refused.
  received_ += bytes.size();
  if (received_ > maxBytes_) {
    tooLarge_ = true;
    return false;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    writeFailed_ = true;
    return false;
  }
  return true;
}

bool PageFileSink::Commit() {
  if (!file_ || writeFailed_ || tooLarge_) return false;
  // release hands the FILE* to fclose so the owner does not close it again. A failed close counts
  // as a write failure, and the destructor then removes the file.
  if (std::fclose(file_.release()) != 0) {
    writeFailed_ = true;
    return false;
  }
  committed_ = true;
  return true;
}

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Where the path (with its query) starts in an absolute URL; npos: none.
std::size_t PathStart(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string_view::npos;
  return url.find_first_of("/?#", scheme + 3);
}

}  // namespace

std::optional<std::string> OriginOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  const std::string schemeName = Lower(url.substr(0, scheme));
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // A colon splits off the port only after the last ']', so "[::1]" keeps its colons in the host,
  // while "[::1]:8443" splits at the final colon.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  std::string portText(port);
  if (portText.empty()) portText = schemeName == "http" ? "80" : "443";
  return schemeName + "://" + Lower(host) + ":" + portText;
}

std::string ResolveLocation(std::string_view base, std::string_view location) {
  // Location is absolute only when "://" comes before any '/', '?' or '#'.
  if (location.find("://") != std::string_view::npos &&
      location.find("://") < location.find_first_of("/?#")) {
    return std::string(location);
  }
  const auto scheme = base.find("://");
  if (location.starts_with("//"))
    return std::string(base.substr(0, scheme + 1)) + std::string(location);
  const auto pathStart = PathStart(base);
  const std::string_view origin = base.substr(0, pathStart);
  if (location.starts_with("/")) return std::string(origin) + std::string(location);
  std::string_view path =
      pathStart == std::string_view::npos ? std::string_view("/") : base.substr(pathStart);
  // The base's query and fragment never carry over.
  path = path.substr(0, path.find_first_of("?#"));
  if (location.starts_with("?"))
    return std::string(origin) + std::string(path) + std::string(location);
  const auto folderEnd = path.rfind('/');
  const std::string_view folder =
      folderEnd == std::string_view::npos ? std::string_view("/") : path.substr(0, folderEnd + 1);
  return std::string(origin) + std::string(folder) + std::string(location);
}

TransferResult TransferToPageFile(HttpTransport& http, HttpRequest request,
                                  const fs::path& pageFile, const PageLimits& limits) {
  TransferResult result;
  // One sink serves every hop; the transport drops redirect bodies, so only the final answer's
  // bytes reach it.
  PageFileSink sink(pageFile, limits.maxBytes);
  if (!sink.OpenError().empty()) return result.Fail(TransferFailure::PageFile, sink.OpenError());

  // The origin is fixed from the first URL, so every hop must stay on it, not merely on the
  // previous hop's.
  const std::optional<std::string> origin = OriginOf(request.url);
  for (int redirects = 0;; ++redirects) {
    result = http.Send(request, sink);
    if (result.failure != TransferFailure::Redirect) break;
    if (result.error.empty()) {
      return result.Fail(TransferFailure::Other,
                         "a redirect without a Location from " + request.url);
    }
    const std::string next = ResolveLocation(request.url, result.error);
    // A first URL without a host has no origin, so any redirect from it fails.
    if (!origin || OriginOf(next) != origin) {
      return result.Fail(TransferFailure::ForeignRedirect,
                         "redirected from " + request.url + " to " + next);
    }
    // Checked after the origin test: with a limit of 10 the eleventh redirect fails, and with 0
    // the first one does.
    if (redirects >= limits.maxRedirects) {
      return result.Fail(
          TransferFailure::RedirectLoop,
          "more than " + std::to_string(limits.maxRedirects) + " redirects from " + request.url);
    }
    // As browsers do: a form answered with 301, 302 or 303 is fetched again
    // with a GET; 307 and 308 repeat the POST.
    if (result.status != 307 && result.status != 308) {
      request.post = false;
      request.body.clear();
    }
    request.url = next;
  }
  // Read before result.ok: a refused Take ends the transport with kind SinkRefused, which is
  // reported here as TooLarge or PageFile.
  if (sink.TooLarge()) {
    return result.Fail(TransferFailure::TooLarge,
                       "the page is larger than " + std::to_string(limits.maxBytes) + " bytes");
  }
  if (sink.WriteFailed()) {
    return result.Fail(TransferFailure::PageFile,
                       "cannot write the page file " + PathUtf8(pageFile));
  }
  // The sink's destructor then removes the uncommitted file.
  if (!result.ok) return result;
  if (!sink.Commit()) {
    return result.Fail(TransferFailure::PageFile,
                       "cannot write the page file " + PathUtf8(pageFile));
  }
  return result;
}

}  // namespace qv
