#include "net/Timestamp.h"

#include <time.h>

Timestamp Timestamp::now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return Timestamp(static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
}
