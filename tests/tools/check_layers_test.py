#!/usr/bin/env python3
"""tools/check-layers on small temporary trees that take the real tree's layer order: a clean tree
passes, an include or a link planted against the order fails and is named."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

SOURCE = pathlib.Path(sys.argv[1])
CHECK = SOURCE / "tools" / "check-layers"

CLEAN = {
    "core/a.h": '#include "platform/text/cstring.h"\n',
    "app/b.cpp": '#include "core/a.h"\n#include "app/b.h"\n#include <vector>\n',
    "controller/system/c.cpp": '#include "app/b.h"\n// #include "program/main.h"\n',
    "core/CMakeLists.txt": "vek_library(vek_core LIBS vek_plat_text)\n",
    "tools/program-data/CMakeLists.txt": "add_custom_target(vek_program_data ALL)\n",
}

# (name, files added to the clean tree, text the report must hold); every one must fail.
PLANTED = [
    ("include of a higher folder", {"core/planted.h": '\n#include "app/b.h"\n'}, "core/planted.h:2: core/ includes app/b.h"),
    ("angle-bracket include", {"net/planted.cpp": "#include <controller/d.h>\n"}, "net/planted.cpp:1"),
    ("subfolder of a lower folder", {"controller/system/planted.cpp": '#include "program/main.h"\n'},
     "controller/system/planted.cpp:1"),
    ("link of a higher library", {"city/CMakeLists.txt": "vek_library(vek_city LIBS vek_core vek_controller_system)\n"},
     "city/CMakeLists.txt:1: city/ links vek_controller_system"),
]


def run(tree):
    return subprocess.run([sys.executable, str(CHECK), str(tree)], capture_output=True, text=True)


def make_tree(base, files):
    tree = pathlib.Path(tempfile.mkdtemp(dir=base))
    shutil.copy(SOURCE / "CMakeLists.txt", tree / "CMakeLists.txt")
    for name, text in files.items():
        path = tree / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return tree


def main():
    failures = []
    with tempfile.TemporaryDirectory() as base:
        result = run(make_tree(base, CLEAN))
        if result.returncode != 0:
            failures.append(f"clean tree failed:\n{result.stdout}{result.stderr}")
        for name, files, expected in PLANTED:
            result = run(make_tree(base, {**CLEAN, **files}))
            if result.returncode != 1 or expected not in result.stdout:
                failures.append(f"{name}: exit {result.returncode}, expected {expected!r} in:\n{result.stdout}{result.stderr}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
