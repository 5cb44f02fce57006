#!/usr/bin/env python3
"""Fails when an include or a CMake dependency points up the layer order of the folders.

    check_layers.py [ROOT]      checks the tree at ROOT (default: this script's project)
    check_layers.py --self-test checks the check on small trees made for it
    check_layers.py --help      prints this text

A layer is a folder, except host/: the headers that host/CMakeLists.txt lists as HEADER_ONLY
of bxf2_host_api are the layer host_api, its other files the layer host. A file may include
its own layer and the layers below it, never a peer of its own rank nor one above; so the
module's folders never include simhost/, workload/, tools/, bench/, fuzz/ or tests/, and
simhost/ never includes plugin/. The DEPS of every bxf2_folder_library follow the same order,
and reach every layer that the library's files include.
"""

import os
import re
import sys
import tempfile
import unittest

# Lowest first; the layers of one row are peers.
LAYERS = [
    ["platform"],
    ["lib"],
    ["host_api"],
    ["bxf", "conversion"],
    ["host"],
    ["plugin", "simhost"],
    ["workload"],
    ["tools", "bench", "fuzz", "tests"],
]
RANK = {layer: rank for rank, row in enumerate(LAYERS) for layer in row}
# Targets whose name is not bxf2_<layer>.
TARGET_LAYER = {"bxf2_os": "platform"}
SOURCE_SUFFIXES = (".h", ".cpp", ".inc")
SKIPPED = {"cmake", "scripts", "examples", "out"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FOLDER_LIBRARY = re.compile(r"\bbxf2_folder_library\s*\(([^)]*)\)")


def skipped(folder):
    return folder in SKIPPED or folder.startswith((".", "build"))


def target_layer(target):
    if target in TARGET_LAYER:
        return TARGET_LAYER[target]
    return target[len("bxf2_"):] if target.startswith("bxf2_") else None


def read_libraries(root):
    """bxf2_folder_library calls: name -> (folder, header-only list, deps)."""
    libraries = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not skipped(d))
        if "CMakeLists.txt" not in files:
            continue
        path = os.path.join(folder, "CMakeLists.txt")
        with open(path, encoding="utf-8") as f:
            text = "\n".join(line.split("#", 1)[0] for line in f)
        for call in FOLDER_LIBRARY.finditer(text):
            words = call.group(1).split()
            lists = {"HEADER_ONLY": [], "DEPS": [], "EXCLUDE": []}
            current = None
            for word in words[1:]:
                if word in lists:
                    current = word
                elif current:
                    lists[current].append(word)
            libraries[words[0]] = (os.path.relpath(folder, root).replace(os.sep, "/"),
                                   lists["HEADER_ONLY"], lists["DEPS"])
    return libraries


class Tree:
    def __init__(self, root):
        self.root = root
        self.libraries = read_libraries(root)
        # Files that a header-only library lists belong to its layer.
        self.claimed = {}
        for name, (folder, headers, _) in self.libraries.items():
            for h in headers:
                self.claimed[f"{folder}/{h}"] = target_layer(name)

    def layer_of(self, path):
        """The layer of a path relative to the root; None outside every layer."""
        if path in self.claimed:
            return self.claimed[path]
        top = path.split("/", 1)[0]
        return top if top in RANK and top != "host_api" else None

    def sources(self):
        for folder, dirs, files in os.walk(self.root):
            dirs[:] = sorted(d for d in dirs if not skipped(d))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(folder, name)
                    yield os.path.relpath(full, self.root).replace(os.sep, "/")

    def includes(self, path):
        """(line number, the included file relative to the root) for each quoted include."""
        with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if "/" not in name or os.path.exists(os.path.join(self.root, beside)):
                    name = beside.replace(os.sep, "/")
                yield number, name


def reachable(libraries, start):
    seen, todo = set(), [start]
    while todo:
        name = todo.pop()
        if name in seen or name not in libraries:
            continue
        seen.add(name)
        todo.extend(libraries[name][2])
    return seen


def check(root):
    """The violations in the tree at root, one message each."""
    tree = Tree(root)
    problems = []
    for name, (folder, _, deps) in sorted(tree.libraries.items()):
        layer = target_layer(name)
        if layer not in RANK:
            problems.append(f"{folder}/CMakeLists.txt: {name} has no layer in check_layers.py")
            continue
        for dep in deps:
            dep_layer = target_layer(dep)
            if dep_layer in RANK and dep_layer != layer and RANK[dep_layer] >= RANK[layer]:
                problems.append(f"{folder}/CMakeLists.txt: {name} depends on {dep}, "
                                f"which is not below it")

    # The folder library that a layer's files are built in.
    library_of = {target_layer(n): n for n in tree.libraries}
    for path in tree.sources():
        layer = tree.layer_of(path)
        if layer is None:
            problems.append(f"{path}: its folder has no layer in check_layers.py")
            continue
        for number, included in tree.includes(path):
            other = tree.layer_of(included)
            if other is None or other == layer:
                continue
            if RANK[other] >= RANK[layer]:
                problems.append(f"{path}:{number}: {layer} includes {included} ({other}), "
                                f"which is not below it")
                continue
            own, needed = library_of.get(layer), library_of.get(other)
            if own and needed and needed not in reachable(tree.libraries, own):
                problems.append(f"{path}:{number}: {layer} includes {included}, but the DEPS "
                                f"of {own} do not reach {needed}")
    return problems


# ---------------------------------------------------------------------------------------------
# Self-test: a small tree that passes, and each fault made in a copy of it.

GOOD = {
    "platform/CMakeLists.txt": "bxf2_folder_library(bxf2_platform DEPS bxf2_os ZLIB::ZLIB)\n",
    "platform/com.h": "",
    "platform/os_api.h": "",
    "lib/CMakeLists.txt": "bxf2_folder_library(bxf2_lib DEPS bxf2_platform)\n",
    "lib/uList.h": '#include "platform/com.h"\n',
    "host/CMakeLists.txt": (
        "# the interface declarations\n"
        "bxf2_folder_library(bxf2_host_api\n  HEADER_ONLY T7_TLB.h\n  DEPS bxf2_lib)\n"
        "bxf2_folder_library(bxf2_host DEPS bxf2_host_api bxf2_conversion)\n"),
    "host/T7_TLB.h": '#include "lib/uList.h"\n',
    "host/hapi.tools.hook_application.h": '#include "host/T7_TLB.h"\n',
    "host/hapi.tools.hook_application.cpp": (
        '#include "host/hapi.tools.hook_application.h"\n#include "conversion/uEvents.h"\n'),
    "bxf/CMakeLists.txt": "bxf2_folder_library(bxf2_bxf DEPS bxf2_lib)\n",
    "bxf/import.bxf2.types.h": '#include "lib/uList.h"\n',
    "conversion/CMakeLists.txt": "bxf2_folder_library(bxf2_conversion DEPS bxf2_host_api)\n",
    "conversion/uEvents.h": '#include "host/T7_TLB.h"\n#include "platform/com.h"\n',
    "plugin/CMakeLists.txt": "bxf2_folder_library(bxf2_plugin DEPS bxf2_host bxf2_bxf)\n",
    "plugin/import.bxf2.plugin.cpp": (
        '#include "host/hapi.tools.hook_application.h"\n#include "bxf/import.bxf2.types.h"\n'),
    "simhost/CMakeLists.txt": "bxf2_folder_library(bxf2_simhost DEPS bxf2_host_api)\n",
    "simhost/host.h": '#include "host/T7_TLB.h"\n',
    "workload/CMakeLists.txt": "bxf2_folder_library(bxf2_workload HEADER_ONLY links.h DEPS bxf2_bxf)\n",
    "workload/links.h": '#include "bxf/import.bxf2.types.h"\n',
    "bench/bench_support.h": "",
    "bench/bench_reader.cpp": '#include "bench_support.h"\n#include "workload/links.h"\n',
    "fuzz/fuzz_bxf.cpp": '#include "workload/links.h"\n',
    "tools/bxf2-import.cpp": '#include "simhost/host.h"\n#include <gtest/gtest.h>\n',
    "tests/support/scratch.h": "",
    "tests/e2e/tool_test.cpp": '#include "tests/support/scratch.h"\n#include "simhost/host.h"\n',
    "examples/make_kitchen.h": '#include "tests/support/scratch.h"\n',
}

# (what is wrong, files changed or added, a text the one problem reported holds)
FAULTS = [
    ("a layer includes one above it", {"lib/uList.h": '#include "bxf/import.bxf2.types.h"\n'},
     "lib/uList.h:1: lib includes bxf/import.bxf2.types.h (bxf)"),
    ("peers include each other", {"bxf/import.bxf2.types.h": '#include "conversion/uEvents.h"\n'},
     "bxf includes conversion/uEvents.h"),
    ("the simulated host includes the plug-in",
     {"simhost/host.h": '#include "plugin/import.bxf2.plugin.h"\n'}, "simhost includes plugin/"),
    ("the plug-in includes the simulated host",
     {"plugin/import.bxf2.plugin.cpp": '#include "simhost/host.h"\n'}, "plugin includes simhost/"),
    ("the module includes a test helper",
     {"conversion/uEvents.h": '#include "tests/support/scratch.h"\n'}, "conversion includes tests/"),
    ("a fuzz target includes a benchmark's header",
     {"fuzz/fuzz_bxf.cpp": '#include "bench/bench_support.h"\n'}, "fuzz includes bench/"),
    ("the conversion units include the host binding",
     {"conversion/uEvents.h": '#include "host/hapi.tools.hook_application.h"\n'},
     "conversion includes host/hapi.tools.hook_application.h (host)"),
    ("an interface declaration includes the binding beside it",
     {"host/T7_TLB.h": '#include "hapi.tools.hook_application.h"\n'},
     "host_api includes host/hapi.tools.hook_application.h (host)"),
    ("a library depends on one above it",
     {"conversion/CMakeLists.txt": "bxf2_folder_library(bxf2_conversion DEPS bxf2_host_api bxf2_host)\n"},
     "bxf2_conversion depends on bxf2_host"),
    ("an include whose library is not among the DEPS",
     {"bxf/import.bxf2.types.h": '#include "host/T7_TLB.h"\n'},
     "the DEPS of bxf2_bxf do not reach bxf2_host_api"),
    ("a folder outside the order", {"extras/helper.h": ""}, "extras/helper.h: its folder has no layer"),
    ("a library outside the order",
     {"lib/CMakeLists.txt": "bxf2_folder_library(bxf2_lib DEPS bxf2_platform)\n"
                            "bxf2_folder_library(bxf2_extras DEPS bxf2_lib)\n"},
     "bxf2_extras has no layer"),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class SelfTest(unittest.TestCase):
    def test_the_good_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, GOOD)
            self.assertEqual(check(root), [])

    def test_each_fault_is_reported_once(self):
        for what, changes, expected in FAULTS:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                write_tree(root, {**GOOD, **changes})
                problems = check(root)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])


def main(argv):
    if argv[1:] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    if argv[1:] == ["--self-test"]:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(SelfTest)
        return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1
    if len(argv) > 2 or argv[1:2] and argv[1].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} problems; the order is LAYERS in {__file__}")
        return 1
    print("check_layers: every include and dependency points down the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
