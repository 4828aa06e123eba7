// quorvane-cli --help, in the language of the messages.
#pragma once

#include <string>

#include "cli/cli_messages.h"

namespace qv::cli {

std::string UsageText(Language language = Language::English);

}  // namespace qv::cli
