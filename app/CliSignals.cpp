/*
 * Signal handlers that only set two atomic flags. gInterrupted stays true until the handlers are
 * installed again, and gPending is cleared each time TakeInterrupt reads it.
 */
#include "app/CliSignals.h"

#include <atomic>
#include <csignal>

namespace cli {

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<bool> gPending{false};

void OnInterrupt(int) {
  gInterrupted = true;
  gPending = true;
}

void SetHandler(int signal, void (*handler)(int), int flags) {
  // The mask is left empty and SA_RESTART is not set, so a blocking call interrupted by the signal
  // returns early with EINTR.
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
  // SA_RESETHAND: the second interrupt finds the default action and ends the program.
  for (int signal : {SIGINT, SIGTERM}) SetHandler(signal, OnInterrupt, SA_RESETHAND);
}

void RestoreInterruptHandlers() {
  for (int signal : {SIGINT, SIGTERM}) SetHandler(signal, SIG_DFL, 0);
}

bool Interrupted() {
  return gInterrupted;
}

bool TakeInterrupt() {
  // Reads and clears the flag in one atomic step, so only one reader sees each interrupt.
  return gPending.exchange(false);
}

}  // namespace cli
