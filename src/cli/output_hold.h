// What the command line says when the output is held open by another
// program (Excel keeps the files it shows), or cannot be replaced at the end.
#pragma once

#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/cli_messages.h"

namespace qv::cli {

// Before the first request: true after telling that another program holds
// `file` open, so that the run could not put its file in its place.
bool RefuseHeldOutput(const std::filesystem::path& file, Language language, std::ostream& err);

// The run's file `part` could not take `target`'s place (the system's
// `error`): what failed and why, then the advice that fits the cause.
void TellNotReplaced(const std::filesystem::path& target, const std::filesystem::path& part,
                     std::error_code error, Language language, std::ostream& err);

// The advice for a finished file that could not take `target`'s place.
void TellReplaceAdvice(const std::filesystem::path& target, std::error_code error,
                       Language language, std::ostream& err);

}  // namespace qv::cli
