// Force-included (-include) into every source file of the fuzz build only.
//
// The program ends the process on every failure, by design: the failing
// operation prints its line and calls exit(1). An in-process fuzzer has to
// survive that, so in this build the codec's own calls of exit go to the
// harness instead, which checks the status and the printed line and then
// jumps back to the start of the run. Nothing in the sources changes, and the
// program itself and the test builds still call the real exit.
#pragma once

#include <cstdlib>  // declares the real exit before the name is taken over

[[noreturn]] void BrindloFuzzExit(int status);

#define exit(status) BrindloFuzzExit(status)
