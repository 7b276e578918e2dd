#!/usr/bin/env python3
"""`cmake --install` of a build folder into a new temporary prefix: the
program, the manual page and the documents land where the README says, the
installed README's links all resolve beside it, and the installed manual
page names the documents where this install put them.

    install_test.py CMAKE BUILD_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

from readme_links import faults

# A path of the installed documents named in the formatted manual page.
DOCUMENT = re.compile(r"(\S*/share/doc/brindlo)/([\w.]+)")


def manual_faults(page: Path, docs: Path) -> list[str]:
    """The formatted page names DOCS and files in it, in EXAMPLES and SEE ALSO
    at least, and no other documents folder."""
    env = dict(os.environ, MANWIDTH="1000", MANPAGER="cat")
    text = subprocess.run(["man", "--local-file", str(page)], env=env, check=True,
                          capture_output=True, text=True).stdout
    named = DOCUMENT.findall(text)
    found = [f"the manual page names {folder}/{name}, not {docs}/{name}" for folder, name in named
             if folder != str(docs)]
    found += [f"the manual page names {folder}/{name}, which is not installed" for folder, name in named
              if folder == str(docs) and not (docs / name).is_file()]
    if len(named) < 2:
        found.append(f"the manual page names the documents {len(named)} times, not in EXAMPLES and SEE ALSO")
    return found


def main() -> int:
    cmake, build = sys.argv[1], sys.argv[2]
    # Hyphens in the prefix, which the page must name as they are.
    with tempfile.TemporaryDirectory(prefix="brindlo-install-") as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        root = Path(prefix)
        docs = root / "share/doc/brindlo"
        page = root / "share/man/man1/brindlo.1.gz"
        expected = [root / "bin/brindlo", docs / "README.md", docs / "image2.tga",
                    docs / "screenshot.png", docs / "copyright", docs / "changelog.gz", page]
        found = [f"{path.relative_to(root)} is not installed" for path in expected
                 if not path.is_file()]
        if (docs / "README.md").is_file():
            found += faults(docs / "README.md")
        if page.is_file():
            found += manual_faults(page, docs)
        for fault in found:
            print(fault)
        return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
