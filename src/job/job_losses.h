// What a job could not retrieve, as facts: the front ends only word them.
#pragma once

#include <string_view>
#include <vector>

namespace qv {

// A kind of loss. The order is the order in which a report lists them.
enum class LossKind {
  PrefectureFailed,       // the search got no answer, or the register's failure page
  NotReadAfterFailure,    // searched after the register failed; its rows were not walked
  CountUnreadable,        // a count line whose number could not be read
  PrefectureCut,          // more matches for one registration number than a search lists
  RowsNotListed,          // announced rows that none of the range searches listed
  RowsWithoutIdentifier,  // result rows without a readable business identifier
  PagesFailed,            // detail pages still failing after the retries, or whose markup
                          // bytes that are not Shift-JIS hide; their rows have empty fields
  OfficesNotListed,       // rows whose office the business's office page does not list
  BytesReplaced,          // bytes of row values that are no Shift-JIS character, written as "?"
  // What a workbook cannot show as the CSV rows hold it:
  CellsCut,            // values longer than a cell holds, cut there with a mark
  CharactersNotShown,  // byte pairs Shift-JIS assigns no character, "?" there
};

// One kind of loss over the whole job.
struct Loss {
  LossKind kind;
  // Rows, pages, bytes or cells lost (RowsNotListed, RowsWithoutIdentifier,
  // PagesFailed, OfficesNotListed, BytesReplaced, CellsCut,
  // CharactersNotShown); for the other kinds, the number of prefectures.
  int count = 0;
  std::vector<int> prefectures;  // positions 0..46 where it happened, ascending, each once;
                                 // -1 first for a row whose address names no prefecture
};

// A job's losses: at most one entry per kind, in the order of LossKind.
class JobLosses {
 public:
  // Adds `count` of a kind met in the prefecture at `position`.
  void Note(LossKind kind, int position, int count);
  // Adds every loss of `other`: counts summed, prefectures joined.
  void Add(const JobLosses& other);

  const std::vector<Loss>& All() const { return losses_; }
  bool Empty() const { return losses_.empty(); }
  // The entry of a kind; nullptr when it did not happen.
  const Loss* Find(LossKind kind) const;
  // Its count, 0 when it did not happen.
  int Count(LossKind kind) const;

 private:
  Loss& Entry(LossKind kind);  // made empty where the kind is not there yet

  std::vector<Loss> losses_;
};

// What one chosen prefecture gave, for a summary per prefecture.
struct PrefectureTally {
  int position = 0;
  int announced = 0;         // the register's count; -1 when it could not be read
  int resultRows = 0;        // result rows handled
  int rowsWritten = 0;       // office rows written for it
  int rowsNotRetrieved = 0;  // announced rows for which no business was read
};

}  // namespace qv
