// tools/dataset/stop.cpp - the stop signals held, waited for and passed on.
#include "tools/dataset/stop.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>

namespace {

sigset_t gStops;        // the stop signals this process takes
sigset_t gStartMask;    // the mask before sHoldStops
bool gHeld = false;

}  // namespace

void sHoldStops()
{
  sigemptyset(&gStops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now = {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
      sigaddset(&gStops, sig);
  }
  // Children are waited for: an inherited SIG_IGN would reap them unseen.
  signal(SIGCHLD, SIG_DFL);
  sigset_t held = gStops;
  sigaddset(&held, SIGCHLD);
  sigprocmask(SIG_BLOCK, &held, &gStartMask);
  gHeld = true;
}

const sigset_t* sStartMask()
{
  return &gStartMask;
}

int sTakeStop()
{
  if (!gHeld)
    return 0;
  const timespec now = {0, 0};
  int sig;
  while ((sig = sigtimedwait(&gStops, nullptr, &now)) < 0 && errno == EINTR) {
  }
  return sig > 0 ? sig : 0;
}

int sWaitChild(pid_t pid, int stopWith, int* stop)
{
  sigset_t wake = gStops;
  sigaddset(&wake, SIGCHLD);
  int status = 0;
  *stop = 0;
  for (;;) {
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid)
      break;
    if (ended < 0 && errno != EINTR) {
      status = 1 << 8;   // exited 1
      break;
    }
    // SIGCHLD stays blocked between the two calls, so an end is never missed.
    int sig = sigwaitinfo(&wake, nullptr);
    if (sig > 0 && sig != SIGCHLD && !*stop) {
      *stop = sig;
      kill(pid, stopWith ? stopWith : sig);
    }
  }
  if (!*stop)
    *stop = sTakeStop();   // a stop sent to the whole group can end the child first
  return status;
}

int sBeginLastStep()
{
  return sTakeStop();
}

void sEndByStop(int sig)
{
  std::fflush(nullptr);
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);   // pending while it is blocked, taken as it is let through
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + sig);
}
