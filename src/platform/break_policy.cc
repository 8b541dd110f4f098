#include "platform/break_policy.h"

namespace agenda {
namespace {

// Set once by main before the first DOS call, read by every call after.
BreakPolicy policy;

}  // namespace

void SetBreakPolicy(const BreakPolicy& new_policy) { policy = new_policy; }

void CheckPendingBreak() {
  if (policy.act_on_pending != nullptr) policy.act_on_pending();
}

BreakableWaitScope::BreakableWaitScope() {
  if (policy.wait_began != nullptr) policy.wait_began();
}

BreakableWaitScope::~BreakableWaitScope() {
  if (policy.wait_ended != nullptr) policy.wait_ended();
}

}  // namespace agenda
