// The standard error box for an error that reaches the message loop.
#pragma once

#include <windows.h>

#include <exception>

namespace qv::win {

// Shows `error` (the text of a std::exception, in the system's code page;
// empty for anything else) in a topmost error box titled "Quorvane".
void ShowErrorBox(HWND owner, const std::exception_ptr& error);

}  // namespace qv::win
