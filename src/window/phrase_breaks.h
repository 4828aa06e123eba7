// Japanese lines wrapped where a reader pauses: between phrases, never inside
// a word ("くださ" / "い。"). A toolkit that wraps on its own breaks between any
// two kana, so the views wrap the window's messages with this first.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv {

// Wraps each line of `text` (UTF-8, lines joined by "\n") so that every line
// `fits`, breaking only between phrases: after a space or a closing mark
// (、。」), before an opening one, where kana give way to kanji, katakana or
// Latin letters, and where Latin text meets Japanese. A phrase that does not
// fit on a line of its own stays whole. Spaces at a break are dropped.
std::string WrapAtPhrases(std::string_view text,
                          const std::function<bool(std::string_view line)>& fits);

}  // namespace qv
