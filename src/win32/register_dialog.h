// The dialog that asks for the register's connection (its origin and an
// optional CA file) when the settings name no usable one. Modal to its
// owner; Enter is OK, Esc is キャンセル.
#pragma once

#include <windows.h>

#include <optional>

#include "window/main_window_view.h"

namespace qv::win {

// What the user entered (the origin trimmed), or nothing when cancelled.
// `font` is the owner's font; positions are scaled by `dpi`.
std::optional<RegisterEntry> AskRegisterDialog(HWND owner, HFONT font, int dpi,
                                               const RegisterRequest& request);

}  // namespace qv::win
