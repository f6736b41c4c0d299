// A small full disk for the platform's tests: a limit on the size of the
// files the process writes (RLIMIT_FSIZE). A write that would grow a file
// past it fails part-way with EFBIG ("File too large"), as one on a full disk
// fails with ENOSPC. Meanwhile stderr goes into a pipe, since a captured
// stderr file would be limited too; the limit and stderr come back when it
// ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class sFileSizeLimit {
public:
  explicit sFileSizeLimit(rlim_t bytes)
  {
    std::fflush(stderr);
    if (pipe(pipe_) != 0)
      pipe_[0] = pipe_[1] = -1;
    savedStderr_ = dup(2);
    dup2(pipe_[1], 2);
    savedSignal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = {bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~sFileSizeLimit() { End(); }

  // Lifts the limit and gives back what was written to stderr under it.
  std::string End()
  {
    if (savedStderr_ < 0)
      return said_;
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedSignal_);
    std::fflush(stderr);
    dup2(savedStderr_, 2);
    close(savedStderr_);
    savedStderr_ = -1;
    close(pipe_[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;)
      said_.append(buffer, size_t(n));
    close(pipe_[0]);
    return said_;
  }

private:
  int pipe_[2] = {-1, -1};
  int savedStderr_ = -1;
  void (*savedSignal_)(int) = SIG_DFL;
  rlimit saved_ = {};
  std::string said_;
};
