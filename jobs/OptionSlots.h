// The option slots: per job row the input and output option records captured when its file was
// added. A row takes the first free slot and owns it for its lifetime; the slot of a removed row
// stays unused until the list is cleared, so a record is never shared by two rows' histories.
// The table grows as rows are added: the list has no limit of its own.
#pragma once

#include <vector>

#include "engine/FFmpegOptions.h"

namespace jobs {

enum TSlotStatus { ssFree, ssInUse, ssRemoved };

struct TOptionSlot {
  TSlotStatus Status = ssFree;
  TInputOptions Input;    // the slot's entry of IO1
  TOutputOptions Output;  // the slot's entry of OO1
};

class TOptionSlots {
 public:
  // Every slot free again (ResetOptionSlots).
  void Reset();
  // Stores the records in the first free slot (a new one when none is free), marks it in use
  // and returns its index.
  int Take(const TInputOptions& input, const TOutputOptions& output);
  void MarkRemoved(int slot);
  int Count() const { return static_cast<int>(FSlots.size()); }
  TSlotStatus Status(int slot) const { return FSlots[slot].Status; }
  TOptionSlot& operator[](int slot) { return FSlots[slot]; }
  const TOptionSlot& operator[](int slot) const { return FSlots[slot]; }

 private:
  std::vector<TOptionSlot> FSlots;
  int FFirstFree = 0;  // no free slot below this index
};

}  // namespace jobs
