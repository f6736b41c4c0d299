// tools/dataset/stop.h - how the data-set programs (makedata, recordvis)
// take a stop: SIGINT (Ctrl-C), SIGTERM or SIGHUP.
//
// They hold those signals blocked from the moment they change files, so
// that no handler ever runs amid a write (a temporary file before its
// rename, a folder moved into place), and look for a stop only where it is
// safe: while they wait for a child, which is given the stop, and between
// their steps. No signal handler is installed at all. A stop is met by
// putting the files back as they were, then ending by the same signal with
// its default action, so that a calling shell sees the stop. The last step,
// which puts the new files in place, is the exception: a stop that comes
// once it has begun is too late to put the old files back, so the step is
// finished, the program says that the stop came too late and exits as the
// step went (0 when the new files are whole in place), never by the signal.
// A stop signal the program was started ignoring (nohup, a background job)
// stays ignored.
#pragma once

#include <signal.h>
#include <sys/types.h>

// Blocks, from now on, the stop signals this process takes and SIGCHLD.
void sHoldStops();

// The signal mask the program was started with, for a child that is to
// take signals as the program did before sHoldStops.
const sigset_t* sStartMask();

// The stop signal that has come since sHoldStops, taken; 0 when none has.
int sTakeStop();

// Waits until child pid has ended. A stop that comes meanwhile is passed on
// to it, as stopWith or, when stopWith is 0, as the stop signal itself, and
// the wait goes on until it has ended. Its wait status (a child that cannot
// be waited for counts as one that exited 1); *stop is the stop signal that
// came before it ended (0 when none did).
int sWaitChild(pid_t pid, int stopWith, int* stop);

// The last step begins: the stop that came before it, taken (0 when none
// has); the caller then puts the files back and ends by it. A stop after
// this call is taken with sTakeStop once the step is over (the tests'
// stand-in makedata can send one the moment this call returns).
int sBeginLastStep();

// Ends the program by sig, with the signal's default action.
[[noreturn]] void sEndByStop(int sig);
