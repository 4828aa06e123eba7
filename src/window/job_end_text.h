// What the window says when a job ends on something other than a plain
// result: a fault of the job's own, the register not answering, data the
// register listed that could not be read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "job/retrieval_job.h"

namespace qv {

// The "Error" message of a job that ended on a fault of its own (the output
// file, the page file, an unexpected error); nothing when it did not.
std::optional<std::string> JobErrorText(const JobReport& report,
                                        const std::filesystem::path& outputPath);

// The site-access message, with the cause of the first failure on a line
// of its own when the job knows it.
std::string AccessFailedText(const JobReport& report);

// `text` with one more line about data the job could not get, when any.
std::string WithLostDataLine(std::string_view text, const JobReport& report);

}  // namespace qv
