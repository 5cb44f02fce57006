#!/usr/bin/env python3
"""Writes examples/kitchen.zip: the BXF2 document kitchen.bxf2 with a cadData folder of the
Collada models its components name (article number, "_", component number), taken from
tests/fixtures/collada/ together with their licence. The archive is byte-for-byte the same
on every run, so the committed copy can be checked against this script."""

import pathlib
import zipfile

here = pathlib.Path(__file__).resolve().parent
collada = here.parent / "tests" / "fixtures" / "collada"

entries = [
    ("kitchen.bxf2", here / "kitchen.bxf2"),
    ("cadData/KNB-30_0002.dae", collada / "sphere.dae"),
    ("cadData/KNB-24_0003.dae", collada / "sphere.dae"),
    ("cadData/licence.md", collada / "licence.md"),
]


def main():
    target = here / "kitchen.zip"
    with zipfile.ZipFile(target, "w") as archive:
        for name, source in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            info.create_system = 3  # Unix
            archive.writestr(info, source.read_bytes(), compresslevel=9)
    print(target)


if __name__ == "__main__":
    main()
