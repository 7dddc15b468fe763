"""The type stubs against the compiled module (mypy's stubtest) and against a use of the API
(mypy), both with Debian's mypy."""
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent


def mypy(*args, tmp):
    # mypy's cache goes to the test's own folder, never into the sources.
    config = tmp / "mypy.ini"
    config.write_text(f"[mypy]\ncache_dir = {tmp / 'cache'}\n")
    return subprocess.run([sys.executable, *args, "--mypy-config-file" if "mypy.stubtest" in args
                           else "--config-file", str(config)],
                          capture_output=True, text=True, cwd=HERE)


def test_stubs_describe_the_compiled_module(tmp_path):
    # Every name, parameter (from the signatures the module gives inspect) and default of
    # the module must be in the stubs, and nothing else.
    done = mypy("-m", "mypy.stubtest", "kestrel", "--allowlist",
                str(HERE / "stubtest-allowlist.txt"), tmp=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_api_has_the_types_of_the_stubs(tmp_path):
    done = mypy("-m", "mypy", "--strict", "--warn-unused-ignores", "--no-incremental",
                str(HERE / "typing_usage.py"), tmp=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
