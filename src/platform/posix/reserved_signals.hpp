// The signal numbers the C library keeps for its own threads (between the classic signals
// and SIGRTMIN): its sigaction() refuses them, but a number it has not taken for itself
// keeps the default action, which ends the process, and any process may send it.
#pragma once

#include <signal.h>
#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace platform::posix {

// Sets every such number that is at its default action to `disposition` (SIG_IGN), or
// every one that is ignored back to its default (`disposition` SIG_DFL), past the C
// library. A handler the library installed stays. Safe in a signal handler and in the
// child of vfork(). Does nothing where the layout of the system's call is not known here.
inline void set_reserved_signals(__sighandler_t disposition) noexcept {
#if defined(__linux__) && defined(__x86_64__)
  struct KernelAction {
    __sighandler_t handler;
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  };
  const __sighandler_t from = disposition == SIG_IGN ? SIG_DFL : SIG_IGN;
  for (int number = SIGSYS + 1; number < SIGRTMIN; ++number) {
    KernelAction current{};
    if (::syscall(SYS_rt_sigaction, number, nullptr, &current, sizeof current.mask) != 0) continue;
    if (current.handler != from) continue;
    const KernelAction wanted{disposition, 0, nullptr, 0};
    (void)::syscall(SYS_rt_sigaction, number, &wanted, nullptr, sizeof wanted.mask);
  }
#else
  (void)disposition;
#endif
}

}  // namespace platform::posix
