"""Sorts the crash, timeout and out-of-memory inputs of a fuzz campaign by where they fail:

    python3 fuzz/triage.py build-fuzz/bin/fuzz_nexus ARTIFACT_FOLDER

Each input is run again; an input whose failure happens inside the HDF or NeXus libraries
is "library" (the program reads these files in a helper process, so such a failure gives an
error message, not a crash), unless it overruns memory of ours (a buffer of one of our
frames, a global, a heap block we allocated): that, and every other failure, is "ours" and
needs a fix. The rules are those of fuzz/verdict.h, which the targets apply to the reads
they run in a child. Prints one line per input and the counts.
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
                   r"__libc|__GI_|__pthread|raise$|abort$)")
OVERFLOW = re.compile(r"ERROR: AddressSanitizer: (heap-buffer-overflow|stack-buffer-overflow|"
                      r"stack-buffer-underflow|dynamic-stack-buffer-overflow|"
                      r"global-buffer-overflow|container-overflow)")


def frames(block):
    out = []
    for line in block.splitlines():
        m = FRAME.match(line)
        if m:
            out.append((m.group(1) or "", m.group(2)))
    return out


def culprit(stack, skip_noise=True):
    """"library" or "ours"; "library" when no frame tells (a library that smashed its own
    stack leaves only sanitizer and libc frames)."""
    for func, where in stack:
        if LIBRARIES.search(where):
            return "library"
        if not skip_noise:
            return "ours"
        if (func and NOISE.match(func)) or LIBC.search(where) or RUNTIME.match(where):
            continue
        return "ours"
    return "library"


def section_after(log, marker):
    """The lines after the one holding marker, up to the next blank line."""
    at = log.find(marker)
    if at < 0:
        return ""
    start = log.find("\n", at)
    end = log.find("\n\n", start)
    return log[start:end if end >= 0 else len(log)]


STOPPED = "kestrel-fuzz: stopped at the processor time limit in:"


def verdict(log):
    """Whose fault the AddressSanitizer report in log is, by the rules of fuzz/verdict.h: the
    top frame's, except that an overflow is the fault of whoever owns the memory overrun (a
    frame or a global of ours, a heap block we allocated, whatever the top frame). A read
    stopped at its time limit is the fault of the frame it was stopped in, below the frames
    of the signal handler that printed the stack."""
    if STOPPED in log:
        _, _, below = log.partition("stopAtTheTimeLimit")
        return culprit(frames(below.partition("\n")[2]))
    head, _, allocation = log.partition("allocated by thread")
    where = culprit(frames(head))
    if where == "ours":
        return "ours"
    kind = OVERFLOW.search(log)
    if not kind:
        return "library"
    if kind.group(1) == "global-buffer-overflow":
        return "ours"
    if "stack" in kind.group(1):
        owner = culprit(frames(section_after(log, "is located in stack of thread")), False)
        return "ours" if owner == "ours" else "library"
    # A block used after it was freed is the fault of whoever kept the pointer; a freed block
    # named after an overflow is only the neighbour the access fell next to.
    if "freed by thread" not in log and allocation and culprit(frames(allocation)) == "ours":
        return "ours"
    return "library"


def classify(binary, artifact):
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=128")
    run = subprocess.run([binary, "-timeout=20", "-rss_limit_mb=2048", artifact], env=env,
                         capture_output=True, text=True, errors="replace", timeout=300)
    log = run.stderr
    if run.returncode == 0:
        return "passes now", ""
    error = next((l for l in log.splitlines() if "ERROR:" in l), "no report")
    return verdict(log), error.strip()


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
