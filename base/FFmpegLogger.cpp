/*
 * Keeps the libraries' numeric level in an atomic shared with their callback, the single current
 * logger behind its own lock, and unfinished library lines per thread. Library output enters
 * through FFLogCallback, which filters by that level, prefixes a line's start with its context,
 * assembles whole lines per thread and passes each to FFLogger(). Component messages go through
 * Log or LogFmt, filtered by the logger's own level. Both paths end in Deliver.
 * InstallAVLogCallback belongs after the libraries are loaded and UninstallAVLogCallback before
 * they are unloaded.
 */
#include "base/FFmpegLogger.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/AVLibs.h"
#include "base/FFmpegException.h"
#include "platform/MainThread.h"
#include "platform/SysThread.h"

namespace {
// Read by FFLogCallback on any thread without a lock, hence atomic.
std::atomic<int> gAVLevel{AV_LOG_INFO};
std::mutex gCurrentLock;
TFFLogger* gCurrent = nullptr;  // guarded by gCurrentLock
TLogList gLogList;
}  // namespace

int LogLevelToAV(TLogLevel level) {
  return static_cast<int>(level) * 8 - 8;
}

// Maps a library level to the band holding it, rounding down: 24 → 3 → ordinal 4 (llWarning), 32 →
// llInfo, 56 → llDebug, and anything below −15 → llQuiet.
TLogLevel AVToLogLevel(int v) {
  int w = v < 0 ? v + 7 : v;
  if (w < -8) return llQuiet;
  if (w >= 48) return llDebug;
  // Floor division: −8 + 7 = −1 gives −1 ÷ 8 → −1, ordinal 0.
  int q = w >= 0 ? w / 8 : -((-w + 7) / 8);
  return static_cast<TLogLevel>(q + 1);
}

int AVLogLevel() {
  return gAVLevel.load();
}

// ---- TLogList ----

void TLogList::Clear() {
  std::lock_guard lock(FLock);
  while (FHeader) {
    TLogItem* next = FHeader->Next;
    delete FHeader;
    FHeader = next;
  }
}

// Caller holds FLock. A new thread's item is pushed at the head and stays until Clear.
TLogList::TLogItem* TLogList::Find(uint32_t threadId) {
  for (TLogItem* item = FHeader; item; item = item->Next)
    if (item->ThreadID == threadId) return item;
  FHeader = new TLogItem{threadId, {}, FHeader};
  return FHeader;
}

bool TLogList::LineStarts(uint32_t threadId) {
  std::lock_guard lock(FLock);
  return Find(threadId)->LogMsg.empty();
}

// Example: pending "ab" plus "c\nd\ne" returns {"abc", "d"} and leaves "e" pending; text without a
// newline returns nothing.
std::vector<std::string> TLogList::Append(uint32_t threadId, const std::string& text) {
  std::lock_guard lock(FLock);
  std::string& pending = Find(threadId)->LogMsg;
  pending += text;
  std::vector<std::string> lines;
  size_t start = 0, brk;
  while ((brk = pending.find('\n', start)) != std::string::npos) {
    lines.push_back(pending.substr(start, brk - start));
    start = brk + 1;
  }
  pending.erase(0, start);
  return lines;
}

// ---- TFFLogger ----

TFFLogger::TFFLogger() : FLogLevel(AVToLogLevel(gAVLevel.load())) {
  std::lock_guard lock(gCurrentLock);
  // Checked and set under gCurrentLock, so only one construction can succeed, even across threads.
  if (gCurrent) throw std::runtime_error("Allow creating only one instance of TFFLogger.");
  gCurrent = this;
}

TFFLogger::~TFFLogger() {
  std::lock_guard lock(gCurrentLock);
  // Clearing the slot lets the next FFLogger() call create a new logger.
  if (gCurrent == this) gCurrent = nullptr;
}

void TFFLogger::SetLogLevel(TLogLevel level) {
  if (level == FLogLevel) return;
  FLogLevel = level;
  // Before the libraries are bound only FLogLevel changes; InstallAVLogCallback later applies it
  // to them.
  if (ff::av_log_set_level) {
    gAVLevel = LogLevelToAV(level);
    ff::av_log_set_level(gAVLevel);
  }
}

void TFFLogger::SetOnLog(TLogEvent handler) {
  std::lock_guard lock(FHandlerLock);
  FOnLog = std::move(handler);
}

bool TFFLogger::HasOnLog() const {
  std::lock_guard lock(FHandlerLock);
  return static_cast<bool>(FOnLog);
}

bool TFFLogger::WillDeliver(TLogLevel level) const {
  if (!HasOnLog()) return false;
  // llVerbose passes at any level but llQuiet: with FLogLevel llError, an llVerbose message is
  // still delivered.
  return level <= FLogLevel || (level == llVerbose && FLogLevel != llQuiet);
}

void TFFLogger::Deliver(const void* sender, TLogLevel level, const std::string& msg) {
  uint32_t threadId = platform::CurrentThreadId();
  // The handler is read where it runs, so a handler detached on the main thread is never called
  // by a message that was already waiting.
  auto call = [this, sender, threadId, level, &msg] {
    TLogEvent handler;
    {
      std::lock_guard lock(FHandlerLock);
      handler = FOnLog;
    }
    if (handler) handler(sender, threadId, level, msg);
  };
  // With FTriggerEventInMainThread off, or when already on the main thread, the handler runs on
  // the calling thread.
  if (FTriggerEventInMainThread && !platform::IsMainThread())
    platform::Synchronize(call);
  else
    call();
}

void TFFLogger::Log(const void* Sender, TLogLevel ALogLevel, const std::string& ALogMsg) {
  if (WillDeliver(ALogLevel)) Deliver(Sender, ALogLevel, ALogMsg);
}

void TFFLogger::LogFmt(const void* Sender, TLogLevel ALogLevel, const char* fmt, ...) {
  if (!WillDeliver(ALogLevel)) return;
  va_list args;
  va_start(args, fmt);
  std::string msg = StrFmtV(fmt, args);
  va_end(args);
  Deliver(Sender, ALogLevel, msg);
}

void TFFLogger::DeliverLibraryLine(TLogLevel level, const std::string& line) {
  // Library lines were already filtered by gAVLevel in FFLogCallback, so only the handler's
  // presence is checked.
  if (HasOnLog()) Deliver(this, level, line);
}

void TFFLogger::InstallAVLogCallback() {
  if (!ff::av_log_set_callback || !ff::av_log_set_level) return;
  ff::av_log_set_callback(FFLogCallback);
  gAVLevel = LogLevelToAV(FLogLevel);
  ff::av_log_set_level(gAVLevel);
}

void TFFLogger::OptLogLevel(const std::string& name) {
  struct TName {
    const char* name;
    int level;
  };
  static const TName kNames[] = {{"quiet", -8},   {"panic", 0}, {"fatal", 8},    {"error", 16},
                                 {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};
  for (const auto& n : kNames) {
    if (strcasecmp(n.name, name.c_str()) == 0) {
      SetLogLevel(AVToLogLevel(n.level));
      return;
    }
  }
  size_t used = 0;
  int level;
  try {
    level = std::stoi(name, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  // Partial numbers are rejected: "32x" reads 2 of 3 characters and throws, while "40" sets
  // llVerbose; out-of-range text throws too, as none was read.
  if (used == 0 || used != name.size())
    throw std::invalid_argument("'" + name + "' is not a valid integer value");
  SetLogLevel(AVToLogLevel(level));
}

TFFLogger& FFLogger() {
  {
    std::lock_guard lock(gCurrentLock);
    if (gCurrent) return *gCurrent;
  }
  // The re-check under gCurrentLock after taking createLock keeps a thread that lost the race from
  // constructing a second logger, which would throw.
  static std::mutex createLock;
  std::lock_guard create(createLock);
  {
    std::lock_guard lock(gCurrentLock);
    if (gCurrent) return *gCurrent;
  }
  // Never freed: threads may log until the very end of the process.
  return *new TFFLogger();
}

void FFLogCallback(void* avcl, int level, const char* fmt, va_list vl) {
  if (level >= 0) level &= 0xff;  // the libraries may add flags above the level
  // Raw library levels are compared: with gAVLevel 32, a level-40 message is dropped before any
  // formatting.
  if (level > gAVLevel.load()) return;
  uint32_t threadId = platform::CurrentThreadId();
  char buf[2048] = {0};
  int used = 0;
  // The prefix goes only at a line's start, so a line built from several calls gets one; avcl's
  // first field is read as its AVClass pointer.
  if (avcl && gLogList.LineStarts(threadId)) {
    const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
    const char* item = cls && cls->item_name ? cls->item_name(avcl) : "";
    used = snprintf(buf, sizeof buf, "[%s @ %p]", item ? item : "", avcl);
    if (used < 0) used = 0;
    // Clamped so buf + used stays inside the buffer; a full prefix leaves the message room only
    // for the terminator.
    if (used >= static_cast<int>(sizeof buf)) used = sizeof buf - 1;
  }
  // A message longer than the buffer is cut at its end.
  va_list copy;
  // Formatting from a copy leaves the caller's va_list unconsumed.
  va_copy(copy, vl);
  vsnprintf(buf + used, sizeof buf - used, fmt, copy);
  va_end(copy);
  std::vector<std::string> lines = gLogList.Append(threadId, buf);
  if (lines.empty()) return;
  TLogLevel mapped = AVToLogLevel(level);
  TFFLogger& logger = FFLogger();
  for (const auto& line : lines) logger.DeliverLibraryLine(mapped, line);
}

void UninstallAVLogCallback() {
  if (ff::av_log_set_callback && ff::av_log_default_callback)
    ff::av_log_set_callback(ff::av_log_default_callback);
}
