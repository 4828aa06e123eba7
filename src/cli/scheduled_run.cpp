/*
 * Fills a scheduled run's output name from a timestamp and builds the command that resumes the
 * run, quoted by the system's QuoteArgument.
 */
#include "cli/scheduled_run.h"

#include <algorithm>

#include "cli/cli_system.h"

namespace qv::cli {

namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a replacement that itself contains the pattern
  // is not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string FillOutputName(std::string_view name, std::string_view timestamp) {
  std::string filled(name);
  const std::string date(timestamp.substr(0, 10));
  // The hour comes from characters 11–12 and the minute from 14–15. A timestamp shorter than 16
  // characters leaves {time} empty, and an empty one leaves both empty.
  const std::string time = timestamp.size() >= 16 ? std::string(timestamp.substr(11, 2)) +
                                                        std::string(timestamp.substr(14, 2))
                                                  : std::string();
  ReplaceAll(filled, "{date}", date);
  ReplaceAll(filled, "{time}", time);
  return filled;
}

std::string ResumeCommand(const std::vector<std::string>& args, const std::string& output) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A trailing --output with no value is copied as it stands.
    if (args[i] == "--output" && i + 1 < args.size()) {
      words.push_back(args[i]);
      words.push_back(output);
      ++i;
    } else if (args[i].starts_with("--output=")) {
      words.push_back("--output=" + output);
    } else {
      words.push_back(args[i]);
    }
  }
  // Added only when absent. With args --output {date}.csv and output a b.csv, this gives
  // quorvane-cli --output 'a b.csv' --resume on POSIX.
  if (std::find(words.begin(), words.end(), "--resume") == words.end()) words.push_back("--resume");
  std::string command = "quorvane-cli";
  for (const std::string& word : words) command += " " + QuoteArgument(word);
  return command;
}

}  // namespace qv::cli
