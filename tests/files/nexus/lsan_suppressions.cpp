// The NeXus and HDF libraries keep a few blocks they never free (the file stack of a file
// they turn down, the texts of variable-length attributes). The test programs name those
// leaks themselves: the discovered tests do not receive LSAN_OPTIONS from ctest.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libNeXus\nleak:libhdf5\nleak:libmfhdf\nleak:libdf\n";
}
