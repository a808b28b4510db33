// Interrupts of brenvoflac-cli: Ctrl-C (SIGINT) and SIGTERM only set a flag, so that adding
// stops and a run is stopped cleanly, leaving no temporary output behind. A second interrupt
// (SIGINT or SIGTERM) ends the program at once with kInterruptedExit.
#pragma once

#include <atomic>

namespace cli {

// The shell's exit status of a program ended by SIGINT.
constexpr int kInterruptedExit = 130;

void InstallInterruptHandlers();
void RestoreInterruptHandlers();
// True once an interrupt arrived since the handlers were installed.
bool Interrupted();
// The flag behind Interrupted(), for waits that poll it (an opening of an input).
const std::atomic<bool>* InterruptFlag();
// True once per interrupt: for the loop that reacts to it.
bool TakeInterrupt();

}  // namespace cli
