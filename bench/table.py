#!/usr/bin/env python3
"""Tables of one benchmark run: reads the BENCH and MEASURE lines that bench/compare.py printed
(a saved run, or stdin) and prints them as Markdown tables, each figure beside its target.

    /usr/bin/python3 bench/compare.py stream compute fitting storage nexus | tee run.txt
    python3 bench/table.py run.txt                 # every case
    python3 bench/table.py run.txt --targets       # the cases with a target, and the 2048 x 2048
                                                   # new results of the compute area
    python3 bench/table.py run.txt --write [--label=TEXT]
                                                   # both, into README.md and docs/benchmarks.md,
                                                   # TEXT (the commit, the machine) above them

--write replaces the text between the "bench-table" markers of README.md (the short table) and
writes docs/benchmarks.md (every case), so that both come from the same run.
"""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BEGIN = "<!-- bench-table begin -->"
END = "<!-- bench-table end -->"


def parse(lines):
    """(bench, measures): BENCH lines as dicts of their fields (case first), MEASURE lines too."""
    bench, measures = [], []
    for text in lines:
        words = text.split()
        if not words or words[0] not in ("BENCH", "MEASURE"):
            continue
        fields = {"case": words[1]}
        for w in words[2:]:
            key, _, value = w.partition("=")
            fields[key] = value
        (bench if words[0] == "BENCH" else measures).append(fields)
    return bench, measures


def number(fields, key):
    try:
        return float(fields[key])
    except (KeyError, ValueError):
        return None


def ms(seconds):
    if seconds is None or seconds <= 0:
        return ""
    value = seconds * 1000
    return f"{value:.3g}" if value < 1000 else f"{value:.0f}"


def x(value):
    return "" if value is None else f"{value:.2f}"


def pair(one, threaded):
    """"one / threaded", or the one figure there is."""
    one, threaded = one or "", threaded or ""
    if one and threaded:
        return f"{one} / {threaded}"
    return one or threaded


def checks(r):
    """The targets of a row, each as (text, met)."""
    out = []
    target = number(r, "target")
    if target is not None:
        worst = max(v for v in (number(r, "ratio1"), number(r, "ratio")) if v is not None)
        out.append((f"ratio ≤ {target:g}", worst <= target))
    floor_target = number(r, "floor_target")
    if floor_target is not None:
        worst = max(v for v in (number(r, "floor_x"), number(r, "floorN_x")) if v is not None)
        out.append((f"× floor ≤ {floor_target:g}", worst <= floor_target))
    threads_target = number(r, "threads_target")
    if threads_target is not None:
        out.append((f"threads ≤ {threads_target:g}× one",
                    number(r, "threads_x") <= threads_target))
    return out


def bench_table(rows):
    head = ("| case | peer | ours ms (1 / 4 threads) | peer ms (1 / 4) | ratio (1 / 4) "
            "| × floor (1 / 4) | threads / one | target | met |\n"
            "|---|---|---|---|---|---|---|---|---|\n")
    body = []
    for r in rows:
        peer = r.get("peer", "none")
        peer_s, peer1 = number(r, "peer_s"), number(r, "peer1_s")
        has_peer = peer != "none" and peer_s
        threaded_peer = ms(peer_s) if peer1 is not None else ""
        peer_ms = pair(ms(peer1 if peer1 is not None else peer_s), threaded_peer) if has_peer else ""
        ratio = pair(x(number(r, "ratio1")), x(number(r, "ratio"))) if has_peer else ""
        floor = pair(x(number(r, "floor_x")), x(number(r, "floorN_x")))
        found = checks(r)
        target = "; ".join(t for t, _ in found)
        met = "; ".join("yes" if ok else "**no**" for _, ok in found)
        body.append(f"| {r['case']} | {peer if has_peer else ''} "
                    f"| {pair(ms(number(r, 'ours1_s')), ms(number(r, 'ours_s')))} | {peer_ms} "
                    f"| {ratio} | {floor} | {x(number(r, 'threads_x'))} | {target} | {met} |")
    return head + "\n".join(body) + "\n"


def measure_table(measures):
    head = "| measure | value | target | met |\n|---|---|---|---|\n"
    body = [f"| {m['case']} | {m.get('value', '')} {m.get('unit', '')} | {m.get('target', '')} "
            f"| {'yes' if m.get('met') == 'yes' else '**no**'} |" for m in measures]
    return head + "\n".join(body) + "\n"


def short(rows):
    """The rows with a target, and the compute area's 2048 x 2048 new results."""
    def wanted(r):
        case = r["case"]
        if checks(r):
            return True
        return case.startswith(("compute_", "stream_")) and not case.endswith(("_512", "_64")) \
            and not case.endswith(("_existing", "_idle"))
    return [r for r in rows if wanted(r)]


def tables(rows, measures):
    text = bench_table(rows)
    if measures:
        text += "\n" + measure_table(measures)
    return text


def write(rows, measures, source):
    note = f"Figures of one run ({source}), made by `bench/table.py`; times in milliseconds.\n\n"
    readme = ROOT / "README.md"
    text = readme.read_text()
    begin, end = text.index(BEGIN) + len(BEGIN), text.index(END)
    readme.write_text(text[:begin] + "\n" + note + tables(short(rows), measures) + text[end:])
    (ROOT / "docs" / "benchmarks.md").write_text(
        "# Benchmarks: every case of one run\n\n"
        "How to read the figures: the README's \"Benchmarks\" section.\n\n" + note +
        tables(rows, measures))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    source = args[0] if args else None
    lines = open(source).read().splitlines() if source else sys.stdin.read().splitlines()
    rows, measures = parse(lines)
    if "--write" in sys.argv:
        labels = [a.partition("=")[2] for a in sys.argv[1:] if a.startswith("--label=")]
        write(rows, measures, labels[0] if labels else pathlib.Path(source or "stdin").name)
        return
    print(tables(short(rows) if "--targets" in sys.argv else rows, measures), end="")


if __name__ == "__main__":
    main()
