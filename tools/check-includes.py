#!/usr/bin/python3
"""Checks the include rules between the folders of library/ (and product/).

The folders form layers, bottom to top:

  runtime               platform, core, io, dsp
  windows and drawing   gui/window, gui/draw
  plug-in core          plugin
  toolkit and editors   gui/layout, gui/controls, gui/styles, gui/editors, gui/plugin
  modules               modules (each family with its own editor parts)
  host bindings         vst2, vst3, aax
  product               product

A folder includes only its own layer and those below; platform/ includes nothing of ours beyond
itself. Two folders never include each other, except inside the runtime and inside windows and
drawing, which were each built as one unit. A folder of library/ that is in no layer is an offence
too, so a new folder gets its place here before it gets code. Each offence is printed as one line
("path:line: <folder> includes <file>", "path:line: <folder> includes <file>, and <other>
includes <folder> (path:line)", "path: <folder> is in no layer") and the exit status is 1.

Usage: check-includes.py [root] [--graph] [--expect file]
root holds library/ (and product/); by default this checkout. --graph prints the folder-level
edges of the include graph instead ("<folder> -> <folder> <number of includes>"). With --expect,
the run succeeds when the lines printed are exactly the lines of the file (the check's own test).

Offences that landed before a rule and still wait for their owners' rework are listed in
check-includes.known beside this script ("path: <folder> includes <file>", no line number, so
edits elsewhere in the file do not move them) when checking this checkout: they are reported as
known and do not fail the run; a listed line that no longer occurs fails it, so the list only
shrinks.
"""
import collections
import os
import re
import sys

LAYERS = [
    ("runtime", ["platform", "core", "io", "dsp"]),
    ("windows and drawing", ["gui/window", "gui/draw"]),
    ("plug-in core", ["plugin"]),
    ("toolkit and editors", ["gui/layout", "gui/controls", "gui/styles", "gui/editors", "gui/plugin"]),
    ("modules", ["modules"]),
    ("host bindings", ["vst2", "vst3", "aax"]),
    ("product", ["product"]),
]
# Layers whose folders may include each other.
ONE_UNIT = {"runtime", "windows and drawing"}
LAYER_OF = {folder: index for index, (_, folders) in enumerate(LAYERS) for folder in folders}
TOPS = {folder.split("/")[0] for folder in LAYER_OF}
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def folder_of(path, root):
    """The folder of ours that holds path (library/<top>, library/gui/<part>, or product), or
    None for a file outside them."""
    relative = os.path.relpath(os.path.realpath(path), os.path.realpath(root))
    parts = relative.split(os.sep)
    if parts[0] == "product":
        return "product"
    if parts[0] != "library" or len(parts) < 3:
        return None
    if parts[1] == "gui" and len(parts) > 3:
        return "gui/" + parts[2]
    return parts[1]


def resolve(name, quoted, including_dir, root):
    """The file an include names, as the compiler finds it: beside the including file first
    (quoted form only), then below library/. None for a header that is not ours."""
    candidates = [os.path.join(including_dir, name)] if quoted else []
    candidates.append(os.path.join(root, "library", name))
    for candidate in candidates:
        if os.path.exists(candidate):
            return candidate
    # A missing file named like one of ours still counts: the rules are about folders.
    if name.replace("\\", "/").split("/")[0] in TOPS:
        return os.path.join(root, "library", name)
    return None


def sources(root, bases=("library", "product")):
    """Every source file of ours, in a fixed order, with the folder that holds it."""
    for base in bases:
        for directory, subdirectories, files in os.walk(os.path.join(root, base)):
            subdirectories.sort()
            for file_name in sorted(files):
                if file_name.endswith(SOURCE_ENDINGS):
                    path = os.path.join(directory, file_name)
                    yield path, folder_of(path, root)


def includes(root):
    """Every include from one folder of ours into another: (folder, target folder, path, line,
    name), path relative to root."""
    for path, own in sources(root):
        if own is None:
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(match.group(2), match.group(1) == '"', os.path.dirname(path), root)
                if target is None:
                    continue
                target_folder = folder_of(target, root)
                if target_folder is None or target_folder == own:
                    continue
                yield own, target_folder, os.path.relpath(path, root), number, match.group(2)


def folders_in_no_layer(root):
    seen = set()
    for _, folder in sources(root, ("library",)):
        if folder is not None and folder not in LAYER_OF and folder not in seen:
            seen.add(folder)
            shown = os.path.join("library", *folder.split("/"))
            yield f"{shown}: {folder} is in no layer"


def violations(root):
    yield from folders_in_no_layer(root)
    first = {}
    for own, target, path, number, name in includes(root):
        first.setdefault((own, target), (path, number, name))
        if own not in LAYER_OF or target not in LAYER_OF:
            continue  # reported as a folder in no layer
        if own == "platform" or LAYER_OF[target] > LAYER_OF[own]:
            yield f"{path}:{number}: {own} includes {name}"
    for (own, target), (path, number, name) in sorted(first.items()):
        if own >= target or (target, own) not in first:
            continue
        if own not in LAYER_OF or target not in LAYER_OF or LAYER_OF[own] != LAYER_OF[target]:
            continue  # one direction goes up a layer and is reported as such
        if LAYERS[LAYER_OF[own]][0] in ONE_UNIT:
            continue
        back_path, back_number, _ = first[(target, own)]
        yield f"{path}:{number}: {own} includes {name}, and {target} includes {own} ({back_path}:{back_number})"


def graph(root):
    counts = collections.Counter((own, target) for own, target, *_ in includes(root))
    return [f"{own} -> {target} {count}" for (own, target), count in sorted(counts.items())]


def main():
    arguments = sys.argv[1:]
    expected = None
    if "--expect" in arguments:
        at = arguments.index("--expect")
        with open(arguments[at + 1], encoding="utf-8") as listing:
            expected = sorted(line.strip() for line in listing if line.strip())
        del arguments[at : at + 2]
    show_graph = "--graph" in arguments
    if show_graph:
        arguments.remove("--graph")
    root = arguments[0] if arguments else os.path.join(os.path.dirname(__file__), "..")
    if not os.path.isdir(os.path.join(root, "library")):
        print(f"no library/ folder in {root}", file=sys.stderr)
        return 2
    found = sorted(graph(root) if show_graph else violations(root))
    if expected is not None:
        for line in found:
            print(line)
        for line in sorted(set(expected) - set(found)):
            print(f"not reported: {line}")
        return 0 if found == expected else 1
    if show_graph:
        for line in found:
            print(line)
        return 0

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
