#!/usr/bin/env python3
"""Checks that an installed README stands alone: every relative link and
image it holds names a file beside it, no passage marked as being about the
source tree was left in, and its text names no path of the source tree (one
of this checkout's top folders followed by a slash, as `samples/image2.tga`).

    readme_links.py README.md

Prints each fault and exits 1 if there is any.
"""
import re
import sys
from pathlib import Path

# [text](target) and ![alt](target); a target is what comes before the first
# space or closing parenthesis.
LINK = re.compile(r"\]\(([^)\s]+)")
EXTERNAL = re.compile(r"^[a-z][a-z0-9+.-]*:", re.IGNORECASE)
CHECKOUT = Path(__file__).resolve().parents[2]
SOURCE_PATH = re.compile(r"(?<![\w./~-])(?:%s)/[\w./-]*" % "|".join(
    re.escape(folder.name) for folder in CHECKOUT.iterdir()
    if folder.is_dir() and not folder.name.startswith(".")))


def faults(readme: Path) -> list[str]:
    text = readme.read_text(encoding="utf-8")
    found = []
    if "<!--" in text:
        found.append(f"{readme}: a marked source-tree passage or comment is left in")
    for target in LINK.findall(text):
        if EXTERNAL.match(target) or target.startswith("#"):
            continue
        path = target.split("#", 1)[0]
        if not (readme.parent / path).is_file():
            found.append(f"{readme}: the link {target} names no file beside it")
    for path in SOURCE_PATH.findall(text):
        found.append(f"{readme}: names {path}, a path of the source tree")
    return found


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = faults(Path(sys.argv[1]))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
