/*
 * Notes in a routine's promise when a wait began and when it may end; without a clock both count
 * from zero.
 */
#include "platform/core/routine.h"

#include "platform/core/time.h"

namespace morvelle::detail {

void BeginWait(Routine::promise_type& p, RoutineWait::Kind kind, double seconds,
               std::function<bool()> until) {
  p.wait.kind = kind;
  p.wait.sinceFrame = p.clock != nullptr ? p.clock->frameCount : 0;
  p.wait.resumeAt = (p.clock != nullptr ? p.clock->time : 0.0) + seconds;
  p.wait.until = std::move(until);
}

}  // namespace morvelle::detail
