/*
 * Hands out slots by scanning from the first index that may be free, skipping removed slots; only
 * Reset makes slots free again.
 */
#include "jobs/OptionSlots.h"

namespace jobs {

void TOptionSlots::Reset() {
  FSlots.clear();
  FFirstFree = 0;
}

int TOptionSlots::Take(const TInputOptions& input, const TOutputOptions& output) {
  int slot = FFirstFree;
  while (slot < Count() && FSlots[slot].Status != ssFree) ++slot;
  if (slot == Count()) FSlots.emplace_back();
  FSlots[slot] = {ssInUse, input, output};
  FFirstFree = slot + 1;
  return slot;
}

void TOptionSlots::MarkRemoved(int slot) {
  if (slot >= 0 && slot < Count()) FSlots[slot].Status = ssRemoved;
}

}  // namespace jobs
