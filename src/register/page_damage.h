// Pages whose markup is hidden by bytes that are no CP932 character.
//
// A byte such as a lone lead byte just before "<" leaves the text around it
// readable, but it can keep a line from being seen as a heading, a row or a
// label. Such a page is damaged and counts as a page that failed; a broken
// byte that only sits inside a value leaves the page as it is (the output
// writes it as "?").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "register/scan_context.h"

namespace qv {

// What a scan reads from page lines, as texts to compare.
using PageView = std::function<std::vector<std::string>(const std::vector<std::string>& lines)>;

// Whether the invalid bytes of `lines` change what `view` reads: the view of
// the lines as they are, with those bytes dropped from each text, differs from
// the view of the lines without them. False for a page without such bytes.
bool InvalidBytesChangeTheView(const std::vector<std::string>& lines, const PageView& view);

// Notes a damaged page as the job's first failure, unless one was noted.
void NoteDamagedPage(ScanCounters& counters, const std::string& what);

// What a page that is not the page asked for was, for a user to recognise or
// report (UTF-8, never empty): its <title>, else its first <h1>-<h6>
// heading, else its first text, in quotes; "a page without text" when it
// has none. The text is read as UTF-8 where it is that, else as CP932, and
// cut after 60 characters.
std::string DescribePage(const std::vector<std::string>& lines);

}  // namespace qv
