#!/usr/bin/env python3
"""Fails when a committed generated file differs from what its generator prints now.

    check_generated.py [ROOT]       checks the tree at ROOT (default: this script's project)
    check_generated.py --self-test  checks the check on a generator made for it

The build does not run the generators; this check, run with the tests, keeps their committed
output from drifting from the rules they document.
"""

import difflib
import os
import subprocess
import sys
import tempfile
import unittest

# (generator, the file it prints), relative to the root.
GENERATED = [
    ("conversion/uConversion_IMPL.tables.py", "conversion/uConversion_IMPL.tables.inc"),
]


def stale(root, generated=GENERATED):
    """A message for each committed file that its generator no longer prints."""
    problems = []
    for generator, output in generated:
        with tempfile.TemporaryFile() as fresh:
            run = subprocess.run([sys.executable, os.path.join(root, generator)], stdout=fresh,
                                 stderr=subprocess.PIPE)
            if run.returncode != 0:
                problems.append(f"{generator} failed ({run.returncode}): "
                                f"{run.stderr.decode(errors='replace').strip()}")
                continue
            fresh.seek(0)
            now = fresh.read()
        with open(os.path.join(root, output), "rb") as f:
            committed = f.read()
        if now == committed:
            continue
        diff = difflib.unified_diff(committed.decode(errors="replace").splitlines(),
                                    now.decode(errors="replace").splitlines(),
                                    output, f"{generator} now", lineterm="", n=1)
        shown = list(diff)[:40]
        problems.append(f"{output} differs from what {generator} prints; rerun\n"
                        f"    python3 {generator} > {output}\n" + "\n".join(shown))
    return problems


class SelfTest(unittest.TestCase):
    def check(self, committed):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "gen.py"), "w") as f:
                f.write("print('a')\nprint('b')\n")
            with open(os.path.join(root, "out.inc"), "w") as f:
                f.write(committed)
            return stale(root, [("gen.py", "out.inc")])

    def test_the_same_output_passes(self):
        self.assertEqual(self.check("a\nb\n"), [])

    def test_a_changed_line_fails_and_is_shown(self):
        problems = self.check("a\nc\n")
        self.assertEqual(len(problems), 1)
        self.assertIn("out.inc differs from what gen.py prints", problems[0])
        self.assertIn("-c\n+b", problems[0])

    def test_a_missing_last_newline_fails(self):
        self.assertEqual(len(self.check("a\nb")), 1)


def main(argv):
    if argv[1:] == ["--self-test"]:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(SelfTest)
        return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1
    if len(argv) > 2 or argv[1:2] and argv[1].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(__file__), ".."))
    problems = stale(root)
    for p in problems:
        print(p)
    if problems:
        return 1
    print("check_generated: every generated file is what its generator prints")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
