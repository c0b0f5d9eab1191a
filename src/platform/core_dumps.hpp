// Keeps secrets out of core dumps: while a guard lives, the process writes no core
// file (Ctrl+\ at a key prompt, a crash) and other processes of the user cannot
// attach to it and read its memory.
#pragma once

namespace brevanta::platform {

// Guards nest and may live on any thread; the last one to end makes the process
// dumpable again, as it was before the first.
class noCoreDumps {
public:
    noCoreDumps();
    ~noCoreDumps();
    noCoreDumps(const noCoreDumps&) = delete;
    noCoreDumps& operator=(const noCoreDumps&) = delete;
};

}  // namespace brevanta::platform
