/*
 * Keeps play events in a mutex-guarded ring. A push of the same kind as the newest entry
 * overwrites its value, a full ring drops its oldest entry, and FEvent stays set while events
 * remain.
 */
#include "media/player/PlayEventQueue.h"

void TPlayEvent::Push(int32_t AKind, int64_t AValue) {
  std::lock_guard lock(FLock);
  bool empty = FHeader == FTailer;
  if (empty || FEvents[Prev(FTailer)].Kind != AKind) {
    FTailer = Next(FTailer);
    if (FTailer == FHeader) FHeader = Next(FHeader);
  }
  FEvents[Prev(FTailer)] = {AKind, AValue};
  FEvent.Set();
}

bool TPlayEvent::Pop(TPlayEventItem& AItem) {
  std::lock_guard lock(FLock);
  if (FHeader == FTailer) {
    FEvent.Reset();
    return false;
  }
  AItem = FEvents[FHeader];
  FHeader = Next(FHeader);
  if (FHeader == FTailer) FEvent.Reset();
  return true;
}

void TPlayEvent::Clear() {
  std::lock_guard lock(FLock);
  FHeader = FTailer = 0;
  FEvent.Reset();
}
