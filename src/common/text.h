// Line-level text routines for register pages.
//
// Every text here is a CP932 (Shift-JIS) byte string exactly as the register
// sends it. Searches are character-aware: a pattern only matches where a
// character begins, never on the trail byte of a two-byte character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// True for a byte that opens a two-byte CP932 character (0x81-0x9F, 0xE0-0xFC).
// A lead byte that is not followed by a trail byte (0x40-0x7E, 0x80-0xFC) is
// read as a character of its own, so broken text never hides an ASCII byte.
bool IsLeadByte(unsigned char byte);

// Byte offset of the first match of `pattern` at or after `from` that starts on
// a character boundary, or npos. `from` must itself be a character boundary.
// An empty pattern is never found.
std::size_t FindText(std::string_view text, std::string_view pattern, std::size_t from = 0);

// As FindText, comparing ASCII letters without regard to case. Only one-byte
// characters are folded; the trail byte of a two-byte character is compared
// exactly.
std::size_t FindTextNoCase(std::string_view text, std::string_view pattern, std::size_t from = 0);

bool ContainsText(std::string_view text, std::string_view pattern);

// Whole-text comparison, ASCII letters without regard to case (one-byte
// characters only, as in FindTextNoCase).
bool EqualsNoCase(std::string_view a, std::string_view b);

// Every match of `pattern` (ASCII case ignored, character-aware, left to right,
// no overlap) replaced by `replacement`.
std::string ReplaceAllNoCase(std::string_view text, std::string_view pattern,
                             std::string_view replacement);

// Characters `first` (1-based) to `first + count - 1` of `text`, counted in
// CP932 characters; shorter or empty when the text ends first.
std::string_view CharSlice(std::string_view text, std::size_t first, std::size_t count);

// Removes every byte of value 0x20 or less from both ends. The full-width space
// (0x81 0x40) is not removed.
std::string_view Trim(std::string_view text);

// Removes every "<...>" tag: a "<", any bytes but ">", then ">".
std::string StripTags(std::string_view text);

// Appends the non-empty pieces of `text` between occurrences of `delimiter` to
// `list`. The list is not cleared first.
void SplitText(std::string_view text, std::string_view delimiter, std::vector<std::string>& list);

// Full-width digits, minus sign and space replaced by their ASCII forms.
std::string NarrowDigits(std::string_view text);

// The value of one page line: trimmed, tags removed, trimmed again.
std::string CellText(std::string_view line);

// Bytes that are no part of a well-formed CP932 character: a lead byte without
// a trail byte after it, and 0x80, 0xA0, 0xFD-0xFF. A lead byte with a trail
// byte is well formed whether or not the code page assigns it a character: a
// CP932 reader takes the two as one character either way. As the searches
// above read such a byte as a character of its own, dropping or replacing it
// never changes how the bytes around it pair up.
bool HasInvalidCp932(std::string_view text);

// `text` with each invalid byte (see HasInvalidCp932) replaced by
// `replacement`, which may be empty; `replaced`, when given, is increased by
// the number of bytes replaced. Valid characters are kept byte for byte.
std::string ReplaceInvalidCp932(std::string_view text, std::string_view replacement,
                                std::size_t* replaced = nullptr);

}  // namespace qv
