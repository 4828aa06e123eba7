// Paths to and from UTF-8 text. A std::string path means UTF-8 here on every
// system; the narrow conversions of std::filesystem::path would take the
// Windows ANSI code page instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

inline std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace qv
