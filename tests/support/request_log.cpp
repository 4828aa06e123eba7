/*
 * Splits the requests.log written by the test servers into raw requests, then takes one apart into
 * request line, headers and body. SplitRequestLog is strict: it uses the marker and each request's
 * Content-Length to find where the body ends, and throws runtime_error with the byte offset on any
 * mismatch. ParseRequest is lenient and returns whatever parts it finds. Both share SplitHeaders,
 * and every header name is matched ignoring ASCII case.
 */
#include "support/request_log.h"

#include <stdexcept>

namespace qv::test {
namespace {

constexpr std::string_view kLogMarker = "--- request ---\n";

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII A–Z, so bytes outside ASCII must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Splits "Name: value" lines (CRLF each) of a header block.
std::vector<std::pair<std::string, std::string>> SplitHeaders(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> headers;
  while (!block.empty()) {
    auto end = block.find("\r\n");
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    // The first empty line ends the block; anything after it is not read as headers.
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    // A line without a colon becomes a header named by the whole line, with an empty value.
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    // Only one leading space is dropped, so "Name:  x" keeps " x".
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace_back(name, value);
  }
  return headers;
}

std::size_t ContentLength(std::string_view headerBlock) {
  for (const auto& [name, value] : SplitHeaders(headerBlock)) {
    // The first Content-Length wins. std::stoul throws on a value that is not a number.
    if (SameNameIgnoringCase(name, "Content-Length")) return std::stoul(value);
  }
  // With no Content-Length the body is taken as empty.
  return 0;
}

}  // namespace

std::vector<std::string> SplitRequestLog(const std::string& log) {
  std::vector<std::string> requests;
  std::size_t pos = 0;
  while (pos < log.size()) {
    auto malformed = [&pos] {
      return std::runtime_error("requests.log is malformed at byte " + std::to_string(pos));
    };
    if (log.compare(pos, kLogMarker.size(), kLogMarker) != 0) throw malformed();
    pos += kLogMarker.size();
    auto headEnd = log.find("\r\n\r\n", pos);
    if (headEnd == std::string::npos) throw malformed();
    headEnd += 4;
    // Example: a head that ends 4 bytes past the blank line at byte 100, with Content-Length 5,
    // gives end 105; that byte must be '\n', and the next marker is looked for at 106.
    std::size_t end = headEnd + ContentLength(std::string_view(log).substr(pos, headEnd - pos));
    if (end >= log.size() || log[end] != '\n') throw malformed();
    // The stored request leaves out the marker and the '\n' that follows the body.
    requests.push_back(log.substr(pos, end - pos));
    pos = end + 1;
  }
  return requests;
}

std::optional<std::string> RawRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameNameIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> RawRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

RawRequest ParseRequest(const std::string& raw) {
  RawRequest request;
  auto lineEnd = raw.find("\r\n");
  request.requestLine = raw.substr(0, lineEnd);
  if (lineEnd == std::string::npos) return request;
  auto headEnd = raw.find("\r\n\r\n", lineEnd);
  // blockEnd keeps the CRLF of the last header line so SplitHeaders can split it. Without a blank
  // line, everything after the request line is read as headers and the body stays empty.
  auto blockEnd = headEnd == std::string::npos ? raw.size() : headEnd + 2;
  request.headers =
      SplitHeaders(std::string_view(raw).substr(lineEnd + 2, blockEnd - (lineEnd + 2)));
  if (headEnd != std::string::npos) request.body = raw.substr(headEnd + 4);
  return request;
}

}  // namespace qv::test
