#include "job/job_losses.h"

#include <algorithm>
#include <limits>

namespace qv {

void JobLosses::Note(LossKind kind, int position, int count) {
  if (count <= 0) return;
  auto at = std::lower_bound(losses_.begin(), losses_.end(), kind,
                             [](const Loss& loss, LossKind k) { return loss.kind < k; });
  if (at == losses_.end() || at->kind != kind) at = losses_.insert(at, Loss{kind, 0, {}});
  // Counts the register announced can be anything up to the largest int.
  at->count = count > std::numeric_limits<int>::max() - at->count ? std::numeric_limits<int>::max()
                                                                  : at->count + count;
  auto place = std::lower_bound(at->prefectures.begin(), at->prefectures.end(), position);
  if (place == at->prefectures.end() || *place != position) at->prefectures.insert(place, position);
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
