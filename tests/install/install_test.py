#!/usr/bin/env python3
"""`cmake --install` of a build folder into a new temporary prefix: the
program, the manual page and the documents land where the README says, and
the installed README's links all resolve beside it.

    install_test.py CMAKE BUILD_DIR
"""
import subprocess
import sys
import tempfile
from pathlib import Path

from readme_links import faults


def main() -> int:
    cmake, build = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        root = Path(prefix)
        docs = root / "share/doc/brindlo"
        expected = [root / "bin/brindlo", docs / "README.md", docs / "image2.tga",
                    docs / "screenshot.png", docs / "copyright", docs / "changelog.gz",
                    root / "share/man/man1/brindlo.1.gz"]
        found = [f"{path.relative_to(root)} is not installed" for path in expected
                 if not path.is_file()]
        if (docs / "README.md").is_file():
            found += faults(docs / "README.md")
        for fault in found:
            print(fault)
        return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
