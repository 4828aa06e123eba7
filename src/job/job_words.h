// The sentences both front ends tell a job's losses and the causes of its
// failures with, in Japanese and in English, so that the window and the
// command line can never tell the user different things. Each front end only
// arranges them: the window in its message boxes, the command line in its
// warnings. Every "{}" is filled by the caller (a count, a status).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/register_settings.h"
#include "job/job_losses.h"
#include "job/retrieval_job.h"

namespace qv {

struct Words {
  std::string_view japanese;  // UTF-8
  std::string_view english;
};

// A loss, with "{}" for its count where it has one (rows, pages or bytes).
Words LossWords(LossKind kind);
bool LossHasCount(LossKind kind);
// A loss on one line (UTF-8): its words with its count, then ": " and the
// names of the prefectures where it happened.
std::string DescribeLoss(const Loss& loss, bool japanese);

// One office not on its office page: "{}" for the business identifier, the
// trade name and the office name, in this order.
Words UnlistedOfficeWords();
// Those words filled in for `office` (UTF-8), in Japanese or in English.
std::string DescribeUnlistedOffice(const UnlistedOffice& office, const Words& words, bool japanese);

// Why a job, or the setting up of one, failed.
enum class Cause {
  None,
  // The register
  FailurePage,         // it answered with its failure page
  UnrecognisedPage,    // it answered a search with a page that is no result page; "{}" names it
  HostNotFound,        // the name did not resolve
  ConnectionRefused,   // nobody listens there
  ConnectionLost,      // cut off, or no answer at all
  CertificateRefused,  // its certificate did not verify against the CA file or the system
  TimedOut,
  ServerError,  // a status of 5xx or 429; "{}" is the status
  OtherStatus,  // another error status; "{}" is the status
  PageTooLarge,
  TransferFailed,  // anything else on the way
  // The job's own files
  OutputNotCreated,
  OutputHeldByRun,  // another run holds the file at the output's name
  OutputNotAFile,   // a link, a folder or a device is there, or a file of other names
  DiskFull,
  OutputNotWritten,
  OutputInUse,  // another program holds the output open (Excel does)
  NameTooLong,  // the output's name, or a side file's beside it, is too long
  PageFile,
  Unexpected,
  // The connection settings
  OriginNotSet,
  OriginInvalid,
  CaFileInvalid,
};

// What the user can do about a cause.
enum class Advice {
  None,
  WaitAndRetry,
  WaitOrReport,
  CheckConnectionSettings,
  CheckCaFileOrAddress,
  FreeSpaceOrOtherFolder,
  WaitOrOtherName,
  RemoveOrOtherName,
  CheckCaFile,
  CloseHoldingProgram,
  ShortenName,
};

Words CauseWords(Cause cause);
Advice AdviceFor(Cause cause);
Words AdviceWords(Advice advice);

// A cause's sentence, its "{}" filled with `status`, then the advice that fits
// it after `lineEnd`, when there is one (UTF-8).
std::string CauseLines(Cause cause, long status, bool japanese, std::string_view lineEnd);

// A cause's sentence with its "{}" filled with `detail`, then its advice.
std::string CauseLines(Cause cause, std::string_view detail, bool japanese,
                       std::string_view lineEnd);

// Why the register failed the job: the transfer of the first search that
// failed after its retries, or of the detail page that showed it down, the
// register's failure page, or a page that was none of its answers.
Cause SiteCause(const JobReport& report);

// That cause's lines (see CauseLines), with the status or the page it names.
std::string SiteFailureLines(const JobReport& report, bool japanese, std::string_view lineEnd);

// The fault of the job's own that ended it; None when there was none.
// `file`, when given, is the file it names: a name too long for the system
// is told as that, whatever the system's code for it.
Cause JobErrorCause(const JobReport& report, const std::filesystem::path& file = {});

// What is wrong with an origin or a CA file, as the connection dialog and the
// command line say it.
Words OriginProblemWords(OriginProblem problem);
Words CaFileProblemWords(CaFileProblem problem);

// The names of the prefectures at `positions` (UTF-8), joined by `separator`.
std::string PrefectureNames(const std::vector<int>& positions, std::string_view separator);

// What a line of the summary per prefecture is called (UTF-8): the name of the
// prefecture at `position`, or for the businesses whose address names none
// (position -1) words that say so.
std::string SummaryLineName(int position, bool japanese);

// Fills each "{}" of a pattern with the next value.
std::string FillIn(std::string_view pattern, const std::vector<std::string>& values);

}  // namespace qv
