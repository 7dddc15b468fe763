"""Sorts the crash, timeout and out-of-memory inputs of a fuzz campaign by where they fail:

    python3 fuzz/triage.py build-fuzz/bin/fuzz_nexus ARTIFACT_FOLDER

Each input is run again; an input whose failure happens inside the HDF or NeXus libraries
(and, for an overflow, on memory those libraries allocated) is "library" (the program reads these files in a child
process, so such a failure gives an error message, not a crash); every other failure is
"ours" and needs a fix. Prints one line per input and the counts.
"""
import os
import re
import subprocess
import sys

LIBRARIES = re.compile(r"/lib(hdf5|NeXus|mfhdf|df|sz|z)[_.a-z0-9]*\.so")
LIBC = re.compile(r"libc\.so|sysdeps/|/csu/|/nptl/")
# A frame of the target's own file with no source line: the sanitizer's interceptor of a libc
# function (fread, read, ...), on behalf of whoever called it.
RUNTIME = re.compile(r"^\s*\([^)]*\+0x[0-9a-f]+\)(\s|$)")
FRAME = re.compile(r"^\s+#\d+ 0x[0-9a-f]+ (?:in (\S+))?(.*)$")
# Frames of the sanitizer and of the fuzzer itself, which say nothing about the culprit.
NOISE = re.compile(r"^(__interceptor_|__asan|__sanitizer|__lsan|fuzzer::|malloc$|calloc$|"
                   r"realloc$|free$|strdup$|memcpy$|memmove$|memset$|operator|std::|"
                   r"LLVMFuzzerTestOneInput$|main$|_start$|__libc)")


def frames(block):
    out = []
    for line in block.splitlines():
        m = FRAME.match(line)
        if m:
            out.append((m.group(1) or "", m.group(2)))
    return out


def culprit(stack):
    for func, where in stack:
        if (func and NOISE.match(func)) or LIBC.search(where):
            continue
        if LIBRARIES.search(where):
            return "library"
        if RUNTIME.match(where):
            continue
        return "ours"
    # Only sanitizer frames left: a library frame without a symbol shows as its address.
    for func, where in stack:
        if LIBRARIES.search(where):
            return "library"
    return "ours"


def classify(binary, artifact):
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=128")
    run = subprocess.run([binary, "-timeout=20", "-rss_limit_mb=2048", artifact], env=env,
                         capture_output=True, text=True, errors="replace", timeout=300)
    log = run.stderr
    if run.returncode == 0:
        return "passes now", ""
    error = next((l for l in log.splitlines() if "ERROR:" in l), "no report")
    parts = re.split(r"\n(?=\S.*(?:allocated by|freed by|previously allocated))", log)
    where = culprit(frames(parts[0]))
    overrun = "heap-buffer-overflow" in error and "freed by thread" not in log
    if len(parts) > 1 and where == "library" and overrun:
        # A block the library overran: when our code allocated it, the size was ours. (A
        # block used after it was freed is the fault of whoever kept the pointer; a freed
        # block named after an overflow is only the neighbour the access fell next to.)
        if culprit(frames(parts[1])) == "ours":
            where = "ours"
    return where, error.strip()


def main():
    binary, folder = sys.argv[1], sys.argv[2]
    counts = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        where, error = classify(binary, path)
        counts[where] = counts.get(where, 0) + 1
        print(f"{where:10} {name}  {error[:120]}")
    print(" ".join(f"{k}={v}" for k, v in sorted(counts.items())))


if __name__ == "__main__":
    main()
