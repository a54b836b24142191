#!/usr/bin/env python3
"""One ctest folder for every run of a test run.

    test_runs.py <folder> <arch>-<prefix kind>=<tests.json>...

A run is the tests of one build (x86 or x64) in Wine prefixes of one kind (win32 or win64),
each listed by `ctest --show-only=json-v1` in its build folder. This writes
<folder>/CTestTestfile.cmake with the tests of every run, each named <arch>-<kind>/<name>,
told its run (SUITE_ARCH, SUITE_PREFIX_ARCH) and holding its locks as its run's own, so
that one ctest schedules them all: the longest first across the runs, and no run's last
tests waiting while another's hold the machine.
"""
import json
import sys
from pathlib import Path


def bracket(text):
    """A CMake bracket argument: taken as it stands, semicolons and quotes included."""
    level = "="
    while f"]{level}]" in text:
        level += "="
    return f"[{level}[{text}]{level}]"


def value(v):
    if isinstance(v, list):
        return ";".join(str(item) for item in v)
    if isinstance(v, bool):
        return "ON" if v else "OFF"
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def entries(run, listing):
    arch, kind = run.split("-")
    for test in json.loads(listing.read_text(encoding="utf-8"))["tests"]:
        name = f"{run}/{test['name']}"
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        # The runners take the rest (WINEARCH, the prefixes' folder) from these, in env.sh.
        properties["ENVIRONMENT"] = properties.get("ENVIRONMENT", []) + [
            f"SUITE_ARCH={arch}", f"SUITE_PREFIX_ARCH={kind}"]
        # Two runs of one build use the same prefix names in folders of their own.
        if "RESOURCE_LOCK" in properties:
            properties["RESOURCE_LOCK"] = [f"{run}/{lock}" for lock in properties["RESOURCE_LOCK"]]
        lines = [f"add_test({' '.join(bracket(part) for part in [name] + test['command'])})"]
        settings = " ".join(f"{key} {bracket(value(v))}" for key, v in sorted(properties.items()))
        lines.append(f"set_tests_properties({bracket(name)} PROPERTIES {settings})")
        yield from lines


def main(folder, runs):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    lines = ["# Written by scripts/test_runs.py for scripts/test.sh: every run of one test run."]
    for run in runs:
        kind, _, listing = run.partition("=")
        lines.extend(entries(kind, Path(listing)))
    (folder / "CTestTestfile.cmake").write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) < 3 or any("=" not in run for run in sys.argv[2:]):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
