#!/usr/bin/env python3
"""Checks the manual page against groff, lexgrog and the README.

Usage: manual_test.py MANUAL README VERSION

- groff formats it with every warning on and prints none;
- lexgrog (what mandb and lintian use) reads its NAME line;
- its title line carries the project's VERSION;
- its DIAGNOSTICS list holds the rows of the README's failure table, in the
  same order and with the same words, font changes and backticks aside.
"""
import difflib
import re
import subprocess
import sys


def readme_rows(readme):
    """The (line, when) rows of the table under "What it prints on failure"."""
    section = readme.split("\n## What it prints on failure\n", 1)[1].split("\n## ", 1)[0]
    rows = []
    for line in section.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 2 or cells[0] in ("line", "---"):
            continue
        message, when = (cell.replace("`", "") for cell in cells)
        rows.append((re.sub(r"<([^>]*)>", r"\1", message), when))
    return rows


def plain(roff):
    """A line of roff text without its font changes and escapes."""
    text = re.sub(r"\\f[BIRP]", "", roff)
    return text.replace(r"\-", "-").replace(r"\(aq", "'")


def manual_rows(manual):
    """The (tag, paragraph) pairs of the .TP list under .SH DIAGNOSTICS."""
    section = manual.split("\n.SH DIAGNOSTICS\n", 1)[1].split("\n.SH ", 1)[0]
    rows = []
    for item in section.split("\n.TP\n")[1:]:
        tag, *body = item.splitlines()
        rows.append((plain(tag), " ".join(plain(line) for line in body)))
    return rows


def main():
    manual_path, readme_path, version = sys.argv[1:]
    manual = open(manual_path, encoding="utf-8").read()
    readme = open(readme_path, encoding="utf-8").read()
    failures = []

    groff = subprocess.run(["groff", "-man", "-ww", "-z", manual_path], capture_output=True, text=True)
    if groff.returncode != 0 or groff.stderr:
        failures.append(f"groff -man -ww -z warns (status {groff.returncode}):\n{groff.stderr}")

    lexgrog = subprocess.run(["lexgrog", manual_path], capture_output=True, text=True)
    if lexgrog.returncode != 0 or ": \"brindlo - " not in lexgrog.stdout:
        failures.append(f"lexgrog does not read the NAME line:\n{lexgrog.stdout}{lexgrog.stderr}")

    title = re.search(r"^\.TH BRINDLO 1 \S+ \"Brindlo ([^\"]+)\"", manual, re.M)
    if not title or title.group(1) != version:
        failures.append(f"the .TH line names version {title and title.group(1)}, not {version}")

    want = [text for line, when in readme_rows(readme) for text in (f"{line}\n", f"    {when}\n")]
    got = [text for line, when in manual_rows(manual) for text in (f"{line}\n", f"    {when}\n")]
    if not want or got != want:
        diff = "".join(difflib.unified_diff(want, got, "README.md", manual_path))
        failures.append(f"DIAGNOSTICS differs from the README's failure table:\n{diff}")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"PASS: {len(got) // 2} failure lines in step with the README; groff and lexgrog are content")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
