/*
 * Writes the command line's messages about an output file that cannot be replaced: a check before
 * the run, and afterwards the reason followed by advice.
 */
#include "cli/output_hold.h"

#include "job/job_words.h"
#include "job/output_file.h"
#include "platform/files.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

namespace qv::cli {

bool RefuseHeldOutput(const std::filesystem::path& file, Language language, std::ostream& err) {
  // Says nothing when the file is not held, and the caller goes on with the run.
  if (!HeldOpenAgainstReplace(file)) return false;
  err << "quorvane-cli: " << Say(language, Message::OutputHeldOpen, {PathUtf8(file)}) << "\n";
  return true;
}

void TellNotReplaced(const std::filesystem::path& target, const std::filesystem::path& part,
                     std::error_code error, Language language, std::ostream& err) {
  // Japanese messages take the system error's Japanese text; English ones take the error code's
  // own message.
  const std::string reason =
      language == Language::Japanese ? JapaneseSystemErrorText(error) : error.message();
  err << "quorvane-cli: "
      << Say(language, Message::OutputNotReplaced, {PathUtf8(target), PathUtf8(part), reason})
      << "\n";
  TellReplaceAdvice(target, error, language, err);
}

void TellReplaceAdvice(const std::filesystem::path& target, std::error_code error,
                       Language language, std::ostream& err) {
  // The advice follows the cause worked out from the target and the error.
  const Words advice = AdviceWords(AdviceFor(ReplaceFailureCause(target, error)));
  err << (language == Language::Japanese ? advice.japanese : advice.english) << "\n";
}

}  // namespace qv::cli
