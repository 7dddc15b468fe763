#include "common/parallel.h"

#include <pthread.h>

namespace kestrel {

namespace {

// In the child, on the thread that forked (the child's only one): OpenMP's team size for
// that thread becomes 1, so workerThreads and availableThreads give 1 and no loop waits for
// threads the child does not have.
void singleThreadedChild() {
#ifdef _OPENMP
    omp_set_num_threads(1);
#endif
}

} // namespace

void keepForkedChildrenSingleThreaded() {
    static const int registered = pthread_atfork(nullptr, nullptr, singleThreadedChild);
    (void)registered;
}

} // namespace kestrel
