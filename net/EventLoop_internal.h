// Test seam of the event loop; not for the library's users.
#ifndef NET_EVENTLOOP_INTERNAL_H
#define NET_EVENTLOOP_INTERNAL_H

#include <cstdint>

namespace net {
namespace internal {

// Called by every loop construction once its wakeup listener listens, with the listener's port
// in host order, before the loop connects its own sending end. Null (the default): nothing is
// called. Set it before the loops it should see are constructed.
using WakeupListenHook = void (*)(uint16_t port);
void setWakeupListenHook(WakeupListenHook hook);

}  // namespace internal
}  // namespace net

#endif
