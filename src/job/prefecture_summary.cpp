/*
 * Builds the lines of the summary per prefecture from a run's file rows, the counts not retrieved
 * and, when given, the change counts. The lines are gathered in a map keyed by position and then
 * put in the order they are shown.
 */
#include "job/prefecture_summary.h"

#include <algorithm>
#include <unordered_map>

namespace qv {

std::vector<PrefectureLine> SummarizeByPrefecture(const std::vector<int>& searched,
                                                  const RunFile& file,
                                                  const std::map<int, int>& notRetrieved,
                                                  const RunChanges* changes) {
  return SummarizeByPrefecture(searched, file.rows, notRetrieved, changes);
}

std::vector<PrefectureLine> SummarizeByPrefecture(const std::vector<int>& searched,
                                                  const std::vector<RunFileRow>& rows,
                                                  const std::map<int, int>& notRetrieved,
                                                  const RunChanges* changes) {
  std::map<int, PrefectureLine> lines;
  // Gives the line for a position and creates it, with its position set, on first use, so any of
  // the sources can add a prefecture.
  auto line = [&lines](int position) -> PrefectureLine& {
    auto [it, added] = lines.try_emplace(position);
    if (added) it->second.position = position;
    return it->second;
  };
  // Every searched prefecture gets a line, even one with nothing in it.
  for (int position : searched) line(position);

  std::unordered_map<std::string_view, int> placed;  // business -> its prefecture
  placed.reserve(rows.size());
  for (const RunFileRow& row : rows) {
    // Only the first row of a business decides its prefecture. If business B has rows in 13 and
    // then 14, both office rows count in 13, and the businesses there rise by one.
    auto [it, first] = placed.try_emplace(row.business, row.prefecture);
    PrefectureLine& here = line(it->second);
    here.businesses += first;
    ++here.officeRows;
  }
  for (const auto& [position, count] : notRetrieved) line(position).notRetrieved += count;
  if (changes != nullptr) {
    // With changes given, every line carries counts, zero where nothing changed.
    for (auto& [position, entry] : lines) entry.changes = ChangeCounts{};
    for (const auto& [position, counts] : changes->byPrefecture) line(position).changes = counts;
  }

  std::vector<PrefectureLine> ordered;
  ordered.reserve(lines.size());
  for (int position : searched) {
    if (auto it = lines.find(position); it != lines.end()) {
      ordered.push_back(it->second);
      // Erasing keeps a position listed twice in `searched` from appearing twice and leaves only
      // the unsearched positions for below.
      lines.erase(it);
    }
  }
  // The rest by position, those placed in no prefecture last.
  for (const auto& [position, entry] : lines) {
    if (position >= 0) ordered.push_back(entry);
  }
  if (auto none = lines.find(-1); none != lines.end()) ordered.push_back(none->second);
  return ordered;
}

std::map<int, int> NotRetrievedByPrefecture(const std::vector<PrefectureTally>& tallies) {
  std::map<int, int> rows;
  // Tallies of the same position are added together.
  for (const PrefectureTally& tally : tallies) rows[tally.position] += tally.rowsNotRetrieved;
  return rows;
}

}  // namespace qv
