/*
 * Collects a job's losses in a vector kept sorted by LossKind, with one entry per kind created on
 * first use. Note and Add both go through Entry to find or insert the entry. They then add counts
 * with saturation and merge prefecture positions into an ascending, duplicate-free list.
 */
#include "job/job_losses.h"

#include <algorithm>
#include <limits>

namespace qv {

namespace {

// Counts the register announced can be anything up to the largest int.
int SaturatingSum(int a, int b) {
  // a is never negative here, since counts start at 0 and only non-negative counts are added, so
  // max - a cannot overflow. Example: a = max - 5 and b = 10 give max.
  return b > std::numeric_limits<int>::max() - a ? std::numeric_limits<int>::max() : a + b;
}

void InsertPlace(std::vector<int>& prefectures, int position) {
  auto place = std::lower_bound(prefectures.begin(), prefectures.end(), position);
  // Keeps the list ascending and unique, so -1 always lands first.
  if (place == prefectures.end() || *place != position) prefectures.insert(place, position);
}

}  // namespace

Loss& JobLosses::Entry(LossKind kind) {
  auto at = std::lower_bound(losses_.begin(), losses_.end(), kind,
                             [](const Loss& loss, LossKind k) { return loss.kind < k; });
  if (at == losses_.end() || at->kind != kind) at = losses_.insert(at, Loss{kind, 0, {}});
  return *at;
}

void JobLosses::Note(LossKind kind, int position, int count) {
  // A zero or negative count records nothing, not even the prefecture.
  if (count <= 0) return;
  Loss& loss = Entry(kind);
  loss.count = SaturatingSum(loss.count, count);
  InsertPlace(loss.prefectures, position);
}

void JobLosses::Add(const JobLosses& other) {
  for (const Loss& theirs : other.losses_) {
    Loss& loss = Entry(theirs.kind);
    loss.count = SaturatingSum(loss.count, theirs.count);
    for (const int position : theirs.prefectures) InsertPlace(loss.prefectures, position);
  }
}

const Loss* JobLosses::Find(LossKind kind) const {
  for (const Loss& loss : losses_) {
    if (loss.kind == kind) return &loss;
  }
  return nullptr;
}

int JobLosses::Count(LossKind kind) const {
  const Loss* loss = Find(kind);
  return loss != nullptr ? loss->count : 0;
}

}  // namespace qv
