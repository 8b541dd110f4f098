#ifndef AGENDA_PLATFORM_BREAK_POLICY_H_
#define AGENDA_PLATFORM_BREAK_POLICY_H_

namespace agenda {

// What a pending Ctrl-C means is the program's to decide, not the
// services': main injects its policy here (the screen's "^C" and exit 255),
// and every DOS call asks it first. Without one (a library, a fuzzer, a
// bench) the services act on no break, and a wait lasts until its range is
// free or its limit has passed.
struct BreakPolicy {
  // Acts on a pending break; returns when none is pending.
  void (*act_on_pending)() = nullptr;
  // Entered and left around a wait in the kernel during which the program
  // may end from another thread (the Windows console's control handler).
  void (*wait_began)() = nullptr;
  void (*wait_ended)() = nullptr;
};

// Sets the policy for the whole process; main sets it once, before its
// first DOS call. A policy of nullptrs is none.
void SetBreakPolicy(const BreakPolicy& policy);

// The policy's act_on_pending, when there is one.
void CheckPendingBreak();

// The policy's wait_began and wait_ended around a wait that a break may
// end.
class BreakableWaitScope {
 public:
  BreakableWaitScope();
  ~BreakableWaitScope();
  BreakableWaitScope(const BreakableWaitScope&) = delete;
  BreakableWaitScope& operator=(const BreakableWaitScope&) = delete;
};

}  // namespace agenda

#endif  // AGENDA_PLATFORM_BREAK_POLICY_H_
