// The player's event queue between the pipeline and the event thread: ten slots, at most nine
// waiting events; an event of the same kind as the newest waiting one replaces it, and beyond
// nine the oldest is dropped. Pushing never waits for the consumer.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/Event.h"

enum TPlayEventKind : int32_t { pePosition = 1, peState = 2, peQuit = 3 };

struct TPlayEventItem {
  int32_t Kind = 0;
  int64_t Value = 0;
};

class TPlayEvent {
 public:
  static constexpr int kSlots = 10;

  void Push(int32_t AKind, int64_t AValue);
  // False when no event waits.
  bool Pop(TPlayEventItem& AItem);
  void Clear();
  // Set while events wait.
  platform::TEvent& Event() { return FEvent; }

 private:
  static int Next(int i) { return (i + 1) % kSlots; }
  static int Prev(int i) { return (i + kSlots - 1) % kSlots; }
  std::mutex FLock;
  platform::TEvent FEvent{false};
  // -- Protected by FLock.
  int FHeader = 0;
  int FTailer = 0;
  TPlayEventItem FEvents[kSlots];
};
