// The CP932-aware text utilities on arbitrary bytes: the first line of the
// input is a pattern, the rest the text. Every result that claims to be a
// piece of the text must be one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/page_lines.h"
#include "common/text.h"

namespace {

// Compares addresses, not contents. A result only passes if it is a view into text's own bytes, or
// is empty, since an empty view may point anywhere.
bool Inside(std::string_view piece, std::string_view text) {
  return piece.empty() ||
         (piece.data() >= text.data() && piece.data() + piece.size() <= text.data() + text.size());
}

// Aborting makes the fuzzer record the current input as a crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Input without a newline gives an empty pattern, with the whole input as the text. "ab\ncd" gives
// the pattern "ab" and the text "cd".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view pattern =
      newline == std::string_view::npos ? "" : input.substr(0, newline);
  const std::string_view text =
      newline == std::string_view::npos ? input : input.substr(newline + 1);

  using namespace qv;
  Check(Inside(Trim(text), text));
  // Three start positions, each with 3 as the second argument, must all yield a slice within text.
  for (std::size_t first : {std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
    Check(Inside(CharSlice(text, first, 3), text));
  }
  const std::size_t found = FindText(text, pattern);
  Check(found == std::string_view::npos || found + pattern.size() <= text.size());
  const std::size_t foundNoCase = FindTextNoCase(text, pattern);
  Check(foundNoCase == std::string_view::npos || foundNoCase + pattern.size() <= text.size());
  static_cast<void>(ContainsText(text, pattern));
  static_cast<void>(EqualsNoCase(text, pattern));
  // ReplaceAllNoCase and SplitText are only called with a non-empty pattern.
  if (!pattern.empty()) static_cast<void>(ReplaceAllNoCase(text, pattern, "<>"));
  static_cast<void>(StripTags(text));
  static_cast<void>(NarrowDigits(text));
  static_cast<void>(CellText(text));
  std::vector<std::string> pieces;
  if (!pattern.empty()) SplitText(text, pattern, pieces);
  std::size_t total = 0;
  // The split lines together may hold no more bytes than the input, so splitting may drop
  // separators but never adds bytes.
  for (const std::string& line : SplitPageLines(input)) total += line.size();
  Check(total <= input.size());
  return 0;
}
