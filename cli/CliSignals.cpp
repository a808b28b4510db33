#include "cli/CliSignals.h"

#include <unistd.h>
#include <atomic>

#include <csignal>

namespace cli {

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<bool> gPending{false};

// The first interrupt asks for a clean stop; any second one, of either kind, ends the program
// at once, whatever the first one's stop is waiting for.
void OnInterrupt(int) {
  if (gInterrupted.exchange(true)) _exit(kInterruptedExit);
  gPending = true;
}

void SetHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
  gInterrupted = false;
  gPending = false;
  for (int signal : {SIGINT, SIGTERM}) SetHandler(signal, OnInterrupt, 0);
}

void RestoreInterruptHandlers() {
  for (int signal : {SIGINT, SIGTERM}) SetHandler(signal, SIG_DFL, 0);
}

bool Interrupted() {
  return gInterrupted;
}

const std::atomic<bool>* InterruptFlag() {
  return &gInterrupted;
}

bool TakeInterrupt() {
  return gPending.exchange(false);
}

}  // namespace cli
