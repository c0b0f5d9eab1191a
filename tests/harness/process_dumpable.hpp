// Whether the kernel would write a core dump of this process, as the tests of the
// guards that keep secrets out of core dumps read it.
#pragma once

#include <sys/prctl.h>

namespace brevanta::testing {

inline int dumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace brevanta::testing
