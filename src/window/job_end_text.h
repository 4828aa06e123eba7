// What the window says when a job ends: the outcome first, then the cause and
// what to do about it, then what the job could not retrieve. The sentences
// come from the job's words, which the command line tells too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "job/retrieval_job.h"
#include "job/run_changes.h"

namespace qv {

// The "Error" message of a job that ended on a fault of its own (the output
// file, the page file, an unexpected error); nothing when it did not.
std::optional<std::string> JobErrorText(const JobReport& report,
                                        const std::filesystem::path& outputPath);

// The site-access message, with the cause of the failure and the advice that
// fits it in place of the general one.
std::string AccessFailedText(const JobReport& report);

// The message of a job that wrote no row: nothing found, or, when the
// register listed something the job could not read, that nothing was
// retrieved and why.
std::string NothingFoundText(const JobReport& report);

// `question` with `line` put above its last line, the closing question.
std::string WithLineAboveQuestion(std::string_view question, std::string_view line);

// What changed since the previous file, and the changes file's name:
// "前回の取得から: 新規 3 社、廃止 1 社、変更 5 社（変更一覧: a.changes.csv）".
std::string ChangesLine(const ChangeCounts& totals, const std::filesystem::path& changesFile);

// That the changes could not be written, and where.
std::string ChangesNotWrittenLine(const std::filesystem::path& changesFile);

// `text` followed by what the job could not retrieve, when anything.
std::string WithLosses(std::string_view text, const JobReport& report);

}  // namespace qv
