/*
 * Throws Abort on behalf of callers that end an action silently.
 */
#include "platform/ui/Abort.h"

namespace platform::ui {

void SilentAbort() { throw Abort(); }

}  // namespace platform::ui
