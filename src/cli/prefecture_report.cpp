/*
 * Prints the end report's block of prefecture lines to stderr. One overload reads and summarizes
 * the run's file, then hands the lines to the other, which writes a heading and one line per
 * prefecture.
 */
#include "cli/prefecture_report.h"

#include "job/job_words.h"
#include "job/prefecture_summary.h"

namespace qv::cli {

void ReportByPrefecture(const std::vector<int>& searched, const std::filesystem::path& runFile,
                        const std::map<int, int>& notRetrieved, const RunChanges* changes,
                        Language language, std::ostream& err) {
  RunFileProblem problem = RunFileProblem::None;
  // The problem reported by ReadRunFile is not used. An unreadable file only skips the block,
  // heading included.
  const std::optional<RunFile> file = ReadRunFile(runFile, problem);
  if (file) {
    ReportByPrefecture(SummarizeByPrefecture(searched, *file, notRetrieved, changes), language,
                       err);
  }
}

void ReportByPrefecture(const std::vector<PrefectureLine>& lines, Language language,
                        std::ostream& err) {
  err << Say(language, Message::ByPrefecture) << "\n";
  for (const PrefectureLine& line : lines) {
    const std::string name = SummaryLineName(line.position, language == Language::Japanese);
    err << Say(language, Message::PrefectureLine,
               {name, std::to_string(line.businesses), std::to_string(line.officeRows),
                std::to_string(line.notRetrieved)});
    // Change counts go on the same line, before its newline, and only for a compared run.
    if (line.changes) {
      err << Say(language, Message::PrefectureChanges,
                 {std::to_string(line.changes->newBusinesses),
                  std::to_string(line.changes->goneBusinesses),
                  std::to_string(line.changes->changedBusinesses)});
    }
    err << "\n";
  }
}

}  // namespace qv::cli
