// Interrupts of brenvoflac-cli: Ctrl-C (SIGINT) and SIGTERM only set a flag, so that adding
// stops and a run is stopped cleanly, leaving no temporary output behind. A second interrupt
// ends the program at once.
#pragma once

namespace cli {

// The shell's exit status of a program ended by SIGINT.
constexpr int kInterruptedExit = 130;

void InstallInterruptHandlers();
void RestoreInterruptHandlers();
// True once an interrupt arrived since the handlers were installed.
bool Interrupted();
// True once per interrupt: for the loop that reacts to it.
bool TakeInterrupt();

}  // namespace cli
