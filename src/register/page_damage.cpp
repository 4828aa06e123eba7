/*
 * Decides whether bytes that are not CP932 characters change what a scan reads from a page, and
 * turns a page's lines into a short quoted UTF-8 text. The check compares a caller's view of the
 * lines as they are with its view of the lines without those bytes. The description takes the
 * page's start, uses its title, else its first heading, else all of it, then collapses blanks and
 * cuts the result to 60 characters.
 */
#include "register/page_damage.h"

#include <algorithm>
#include <string_view>

#include "common/text.h"
#include "platform/cp932.h"

namespace qv {

bool InvalidBytesChangeTheView(const std::vector<std::string>& lines, const PageView& view) {
  if (std::none_of(lines.begin(), lines.end(),
                   [](const std::string& line) { return HasInvalidCp932(line); })) {
    return false;
  }
  std::vector<std::string> repaired;
  repaired.reserve(lines.size());
  for (const std::string& line : lines) repaired.push_back(ReplaceInvalidCp932(line, ""));
  const std::vector<std::string> asRead = view(lines);
  const std::vector<std::string> asMeant = view(repaired);
  // The four-iterator equal also fails when the views differ in length. Invalid bytes are stripped
  // from the read side too, so a byte that only sits inside a value compares equal.
  return !std::equal(asRead.begin(), asRead.end(), asMeant.begin(), asMeant.end(),
                     [](const std::string& read, const std::string& meant) {
                       return ReplaceInvalidCp932(read, "") == meant;
                     });
}

namespace {

constexpr std::size_t kDescribedChars = 60;
constexpr std::size_t kDescribedBytes = 64 * 1024;  // how much of the page is looked at

// The page's first bytes, its lines joined by spaces.
std::string PageStart(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // The size is checked before appending, so the text can pass the limit by one line and a
    // space.
    if (text.size() >= kDescribedBytes) break;
    text += line;
    text += ' ';
  }
  return text;
}

// The text inside the first element `open` ... `close` (ASCII, any case).
std::string_view ElementText(std::string_view page, std::string_view open, std::string_view close) {
  const std::size_t start = FindTextNoCase(page, open);
  if (start == std::string_view::npos) return {};
  const std::size_t text = page.find('>', start);
  if (text == std::string_view::npos) return {};
  // Without a closing tag, the element runs to the end of the page start.
  const std::size_t end = FindTextNoCase(page, close, text + 1);
  return page.substr(text + 1,
                     end == std::string_view::npos ? std::string_view::npos : end - text - 1);
}

std::string_view FirstHeading(std::string_view page) {
  // Levels are tried in order, so an <h1> anywhere wins over an earlier <h2>.
  for (std::string_view level : {"1", "2", "3", "4", "5", "6"}) {
    const std::string open = "<h" + std::string(level);
    const std::string close = "</h" + std::string(level);
    std::string_view text = Trim(ElementText(page, open, close));
    if (!text.empty()) return text;
  }
  return {};
}

// Blanks of any length as one space.
std::string OneSpaced(std::string_view text) {
  std::string spaced;
  for (char c : Trim(text)) {
    // Control bytes and spaces count as blanks. Bytes of 0x80 and above, which include multibyte
    // parts, are kept.
    const bool blank = static_cast<unsigned char>(c) <= 0x20;
    if (blank && !spaced.empty() && spaced.back() == ' ') continue;
    spaced.push_back(blank ? ' ' : c);
  }
  return spaced;
}

// UTF-8 of a text in an encoding not known for sure, at most `chars` characters.
std::string ShownText(std::string_view text, std::size_t chars) {
  // Text that converts from UTF-8 is taken as UTF-8. Otherwise it is read as CP932, with its
  // invalid bytes turned into '?'.
  std::string utf8 =
      Utf8ToCp932(text) ? std::string(text) : Cp932ToUtf8(ReplaceInvalidCp932(text, "?"));
  std::size_t pos = 0;
  // Each step passes a lead byte and its continuation bytes, so the cut never splits a character.
  // For example, 61 characters keep 60 plus "...".
  for (std::size_t n = 0; n < chars && pos < utf8.size(); ++n) {
    ++pos;
    while (pos < utf8.size() && (static_cast<unsigned char>(utf8[pos]) & 0xC0) == 0x80) ++pos;
  }
  if (pos < utf8.size()) return utf8.substr(0, pos) + "...";
  return utf8;
}

}  // namespace

std::string DescribePage(const std::vector<std::string>& lines) {
  const std::string page = PageStart(lines);
  std::string_view text = Trim(ElementText(page, "<title", "</title"));
  if (text.empty()) text = FirstHeading(page);
  const std::string plain = OneSpaced(StripTags(text.empty() ? page : std::string(text)));
  if (plain.empty()) return "a page without text";
  return "\"" + ShownText(plain, kDescribedChars) + "\"";
}

void NoteDamagedPage(ScanCounters& counters, const std::string& what) {
  // An earlier failure of any kind keeps its note.
  if (!counters.firstFailure.empty()) return;
  counters.firstFailure =
      "damaged page (" + what + "): bytes that are not Shift-JIS hide part of its markup";
  counters.firstFailureKind = TransferFailure::Other;
}

}  // namespace qv
