#include "window/phrase_breaks.h"

#include <vector>

namespace qv {

namespace {

// One UTF-8 character: its code point and where its bytes end.
struct Character {
  char32_t code = 0;
  std::size_t end = 0;
};

Character NextCharacter(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  if (at + length > text.size()) return {byte, text.size()};
  char32_t code = length == 1 ? byte : byte & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return {code, at + length};
}

bool IsSpace(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\u3000';
}

bool IsAscii(char32_t c) {
  return c < 0x80;
}

bool IsHiragana(char32_t c) {
  return c >= 0x3041 && c <= 0x309F;
}

bool IsOneOf(char32_t c, std::u32string_view marks) {
  return marks.find(c) != std::u32string_view::npos;
}

// Marks that end a phrase or a sentence.
bool IsSentenceMark(char32_t c) {
  return IsOneOf(c, U"、。，．！？：；…");
}

bool IsClosingBracket(char32_t c) {
  return IsOneOf(c, U"）」』】〕");
}

// Marks that close something and never start a line.
bool IsClosing(char32_t c) {
  return IsSentenceMark(c) || IsClosingBracket(c) || IsOneOf(c, U",.):;!?]}");
}

// Characters that never start a line: small kana and the long-vowel mark.
bool IsSticky(char32_t c) {
  return IsOneOf(c, U"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮー");
}

bool IsOpening(char32_t c) {
  return IsOneOf(c, U"（「『【〔([{");
}

bool PhraseBoundary(char32_t before, char32_t after) {
  if (IsClosing(after) || IsSticky(after) || IsOpening(before) || IsSpace(after)) return false;
  if (IsSpace(before) || IsSentenceMark(before) || IsOpening(after)) return true;
  // A particle after a closing bracket belongs to what the brackets hold.
  if (IsClosingBracket(before)) return !IsHiragana(after);
  if (IsHiragana(before) && !IsHiragana(after)) return true;
  return IsAscii(before) != IsAscii(after);
}

// The line cut into pieces that may not be split.
std::vector<std::string_view> Phrases(std::string_view line) {
  std::vector<std::string_view> phrases;
  std::size_t start = 0;
  char32_t before = 0;
  for (std::size_t at = 0; at < line.size();) {
    const Character next = NextCharacter(line, at);
    if (at > start && PhraseBoundary(before, next.code)) {
      phrases.push_back(line.substr(start, at - start));
      start = at;
    }
    before = next.code;
    at = next.end;
  }
  if (start < line.size()) phrases.push_back(line.substr(start));
  return phrases;
}

std::string_view WithoutTrailingSpaces(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  while (text.ends_with("\u3000")) text.remove_suffix(3);
  return text;
}

void WrapLine(std::string_view line, const std::function<bool(std::string_view)>& fits,
              std::string& wrapped) {
  std::size_t start = 0;  // of the output line being filled, in `line`
  std::size_t end = 0;
  for (std::string_view phrase : Phrases(line)) {
    const std::size_t phraseStart = static_cast<std::size_t>(phrase.data() - line.data());
    const std::size_t phraseEnd = phraseStart + phrase.size();
    if (end > start && !fits(WithoutTrailingSpaces(line.substr(start, phraseEnd - start)))) {
      wrapped += WithoutTrailingSpaces(line.substr(start, end - start));
      wrapped += '\n';
      start = phraseStart;
    }
    end = phraseEnd;
  }
  wrapped += line.substr(start);
}

}  // namespace

std::string WrapAtPhrases(std::string_view text,
                          const std::function<bool(std::string_view line)>& fits) {
  std::string wrapped;
  std::size_t start = 0;
  for (std::size_t newline = text.find('\n');; newline = text.find('\n', start)) {
    WrapLine(text.substr(start, newline == std::string_view::npos ? newline : newline - start),
             fits, wrapped);
    if (newline == std::string_view::npos) break;
    wrapped += '\n';
    start = newline + 1;
  }
  return wrapped;
}

}  // namespace qv
