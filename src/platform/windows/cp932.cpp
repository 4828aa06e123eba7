// CP932 conversion through the system's code page 932 tables. A character
// with no CP932 form is refused, never replaced by a look-alike: best-fit
// mappings are off and a used default character counts as a failure.
#include "platform/cp932.h"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/cp932_chars.h"

namespace qv {

namespace {

constexpr UINT kCp932 = 932;

// UTF-16 of UTF-8 or CP932 bytes; nullopt when any byte sequence is invalid.
std::optional<std::wstring> StrictWiden(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  if (bytes.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(bytes.size());
  const int needed =
      ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), needed);
  return wide;
}

// CP932 or UTF-8 bytes of UTF-16 text; nullopt when a character has no form
// in the code page (CP932: the default character was needed).
std::optional<std::string> StrictNarrow(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return std::string();
  if (wide.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
  const int needed = ::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0,
                                           nullptr, usedDefaultOut);
  if (needed <= 0 || usedDefault) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), needed, nullptr,
                        usedDefaultOut);
  if (usedDefault) return std::nullopt;
  return bytes;
}

std::optional<std::string> Utf8CharToCp932(std::string_view utf8) {
  std::optional<std::wstring> wide = StrictWiden(CP_UTF8, utf8);
  if (!wide) return std::nullopt;
  return StrictNarrow(kCp932, *wide);
}

}  // namespace

std::optional<std::string> Utf8ToCp932(std::string_view utf8, Cp932Failure* failure) {
  if (std::optional<std::wstring> wide = StrictWiden(CP_UTF8, utf8)) {
    if (std::optional<std::string> bytes = StrictNarrow(kCp932, *wide)) return bytes;
  }
  // Something has no CP932 form: find the first character that fails on its own.
  std::string_view rest = utf8;
  while (!rest.empty()) {
    const std::size_t length = std::min(
        rest.size(), cp932_chars::Utf8SequenceLength(static_cast<unsigned char>(rest.front())));
    if (!Utf8CharToCp932(rest.substr(0, length))) {
      if (failure != nullptr) failure->character = std::string(rest.substr(0, length));
      return std::nullopt;
    }
    rest.remove_prefix(length);
  }
  if (failure != nullptr) failure->character = std::string(utf8);
  return std::nullopt;
}

std::string Cp932ToUtf8(std::string_view cp932, std::string_view replacement,
                        std::size_t& replaced) {
  if (std::optional<std::wstring> wide = StrictWiden(kCp932, cp932)) {
    return StrictNarrow(CP_UTF8, *wide).value_or(std::string());
  }
  const std::wstring wideReplacement = StrictWiden(CP_UTF8, replacement).value_or(L"?");
  // Some bytes are not CP932: decode character by character, replacing those.
  std::wstring wide;
  wide.reserve(cp932.size());
  while (!cp932.empty()) {
    const std::size_t length = cp932_chars::Cp932CharLength(cp932);
    std::optional<std::wstring> one = StrictWiden(kCp932, cp932.substr(0, length));
    if (!one) ++replaced;
    wide += one ? *one : wideReplacement;
    cp932.remove_prefix(length);
  }
  return StrictNarrow(CP_UTF8, wide).value_or(std::string());
}

std::string Cp932ToUtf8(std::string_view cp932) {
  std::size_t ignored = 0;
  return Cp932ToUtf8(cp932, "\xEF\xBF\xBD", ignored);
}

}  // namespace qv
