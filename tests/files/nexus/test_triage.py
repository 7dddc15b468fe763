"""fuzz/triage.py gives each AddressSanitizer report of asan-reports/ the verdict its file
name starts with ("ours-" or "library-"), as the fuzz targets' own rules do (fuzz/verdict.h,
checked on the same reports by fuzz_verdict_tests)."""
import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[2] / "fuzz"))
import triage  # noqa: E402

REPORTS = sorted((HERE / "asan-reports").glob("*.txt"))


@pytest.mark.parametrize("report", REPORTS, ids=[r.stem for r in REPORTS])
def test_verdict(report):
    assert triage.verdict(report.read_text()) == report.stem.split("-")[0]
