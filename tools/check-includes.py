#!/usr/bin/python3
"""Checks the include rules between the folders of library/.

The runtime (core, io, dsp) never includes the plug-in layers, the modules, the GUI, the host
bindings or the product; platform/ includes nothing of ours beyond itself. Each offending
include is printed as "path:line: <folder> includes <file>" and the exit status is 1.

Usage: check-includes.py [root] [--expect file]
root holds library/ (and product/); by default this checkout. With --expect, the run succeeds
when the offending includes are exactly the lines of the file (the check's own test).

Offences that landed before the rule and still wait for their owners' rework are listed in
check-includes.known beside this script ("path: <folder> includes <file>", no line number, so
edits elsewhere in the file do not move them) when checking this checkout: they are reported as
known and do not fail the run; a listed line that no longer occurs fails it, so the list only
shrinks.
"""
import os
import re
import sys

UPPER = {"plugin", "modules", "gui", "vst2", "vst3", "aax", "product"}
FORBIDDEN = {
    "core": UPPER,
    "io": UPPER,
    "dsp": UPPER,
}
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def top_of(path, root):
    """The folder of ours (library/<top> or product) that holds path, or None."""
    relative = os.path.relpath(os.path.realpath(path), os.path.realpath(root))
    parts = relative.split(os.sep)
    if parts[0] == "library" and len(parts) > 2:
        return parts[1]
    if parts[0] == "product":
        return "product"
    return None


def resolve(name, quoted, including_dir, root):
    """The file an include names, as the compiler finds it: beside the including file first
    (quoted form only), then below library/. None for a header that is not ours."""
    candidates = [os.path.join(including_dir, name)] if quoted else []
    candidates.append(os.path.join(root, "library", name))
    for candidate in candidates:
        if os.path.exists(candidate):
            return candidate
    # A missing file named like one of ours still counts: the rule is about the folder.
    first = name.replace("\\", "/").split("/")[0]
    if first in FORBIDDEN or first in UPPER or first == "platform":
        return os.path.join(root, "library", name)
    return None


def violations(root):
    library = os.path.join(root, "library")
    for folder, _, files in os.walk(library):
        for file_name in sorted(files):
            if not file_name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, file_name)
            own = top_of(path, root)
            if own != "platform" and own not in FORBIDDEN:
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = resolve(match.group(2), match.group(1) == '"', folder, root)
                    if target is None:
                        continue
                    target_top = top_of(target, root)
                    if target_top is None:
                        continue
                    bad = target_top != "platform" if own == "platform" else target_top in FORBIDDEN[own]
                    if bad:
                        shown = os.path.relpath(path, root)
                        yield f"{shown}:{number}: {own} includes {match.group(2)}"


def main():
    arguments = sys.argv[1:]
    expected = None
    if "--expect" in arguments:
        at = arguments.index("--expect")
        with open(arguments[at + 1], encoding="utf-8") as listing:
            expected = sorted(line.strip() for line in listing if line.strip())
        del arguments[at : at + 2]
    root = arguments[0] if arguments else os.path.join(os.path.dirname(__file__), "..")
    if not os.path.isdir(os.path.join(root, "library")):
        print(f"no library/ folder in {root}", file=sys.stderr)
        return 2
    found = sorted(violations(root))
    if expected is not None:
        for line in found:
            print(line)
        for line in sorted(set(expected) - set(found)):
            print(f"not reported: {line}")
        return 0 if found == expected else 1

    known = set()
    known_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-includes.known")
    if os.path.realpath(root) == os.path.realpath(os.path.join(os.path.dirname(__file__), "..")):
        if os.path.exists(known_file):
            with open(known_file, encoding="utf-8") as listing:
                known = {line.strip() for line in listing if line.strip() and not line.startswith("#")}
    failed = False
    still = set()
    for line in found:
        unnumbered = re.sub(r":\d+: ", ": ", line, count=1)
        if unnumbered in known:
            print(f"known: {line}")
            still.add(unnumbered)
        else:
            print(line)
            failed = True
    for line in sorted(known - still):
        print(f"mended, remove it from check-includes.known: {line}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
