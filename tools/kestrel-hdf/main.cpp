// kestrel-hdf: the HDF helper. The program starts it for each read or write of a NeXus or
// HDF file (see src/files/hdfhelper.h); it is not meant to be run by hand.

#include "files/hdfservice.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    // A helper caught in a library's endless loop must not outlive the program.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 2 || std::to_string(::getppid()) != argv[1]) {
        std::fputs("kestrel-hdf: this helper is started by the Kestrel programs, which give it "
                   "its work\n",
                   stderr);
        return 2;
    }
    const int status = kestrel::serveHdfRequest();
    // No exit handlers: the HDF libraries' own would try again to close what failed.
    std::fflush(nullptr);
    ::_exit(status);
}
