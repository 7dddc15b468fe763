#pragma once
// Included first in every file of the ThreadSanitizer build (see CMakeLists.txt): GCC
// instruments the resolvers it writes for target_clones, and the loader runs them before the
// ThreadSanitizer runtime is set up, a crash at start. That build keeps the default version of
// those functions only.
#define target_clones(...)
