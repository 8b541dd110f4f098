#!/usr/bin/env python3
"""Checks that every include follows the link lines.

Every library exposes the one include root src/ (and the tests the project
root), so the compiler alone would let any file include any header. This
check closes that gap: a file of a target may include a header of the
project only when the header belongs to that target or to a library the
target links (directly, or through a library's public link line). An include
against the direction of dependencies fails it, naming the file, the header
and the two targets.

Input: the manifest that CMake writes at configure time (cmake/
include_manifest.cmake), one fact a line, tab-separated:
  target NAME TYPE SOURCE_DIR   a target of the project
  source NAME PATH              a file the target lists (absolute)
  link NAME DEP                 an entry of its LINK_LIBRARIES
  interface NAME DEP            an entry of its INTERFACE_LINK_LIBRARIES
  root PATH                     an include root of the project (absolute)
  internal NAME PATH            a header internal to library NAME (absolute)

A library's internal headers (lock ranges, commit, run reads, short bytes)
may be included only by the files of the library's own folder, its tests
among them; any other include of one fails the check, even where the link
lines allow the library. Its public headers may include them, so that a
caller sees their declarations but never names them.

Who owns a header: the target that lists it; else the library whose sources
hold the .cc of the same name beside it; else the one library built in its
folder. A header with no owner is reported too.

With --graph, prints the libraries and what each links (the module graph)
instead of checking.
"""

import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LIBRARY_TYPES = ("STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY")


def link_names(entry):
    """The target names in one link entry (CMake may wrap them)."""
    names = []
    for part in entry.split(";"):
        if part.startswith("::@"):  # a directory scope marker
            continue
        part = part.strip()
        if not part or part.startswith("$<LINK_ONLY:"):
            continue
        names.append(part)
    return names


def read_manifest(path):
    targets = {}
    sources = collections.defaultdict(list)
    links = collections.defaultdict(list)
    interface = collections.defaultdict(list)
    roots = []
    internal = {}
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            kind = fields[0]
            if kind == "target":
                targets[fields[1]] = (fields[2], os.path.normpath(fields[3]))
            elif kind == "source":
                sources[fields[1]].append(os.path.normpath(fields[2]))
            elif kind == "link":
                links[fields[1]].extend(link_names(fields[2]))
            elif kind == "interface":
                interface[fields[1]].extend(link_names(fields[2]))
            elif kind == "root":
                roots.append(os.path.normpath(fields[1]))
            elif kind == "internal":
                internal[os.path.normpath(fields[2])] = fields[1]
    return targets, sources, links, interface, roots, internal


def main(argv):
    graph_only = "--graph" in argv
    args = [a for a in argv if a != "--graph"]
    if len(args) != 1:
        print("usage: check_includes.py [--graph] MANIFEST", file=sys.stderr)
        return 2
    targets, sources, links, interface, roots, internal = read_manifest(args[0])
    links = {t: [d for d in links[t] if d in targets] for t in targets}
    interface = {t: [d for d in interface[t] if d in targets] for t in targets}
    libraries = {t for t, (kind, _) in targets.items() if kind in LIBRARY_TYPES}

    if graph_only:
        for t in sorted(libraries):
            own = links[t] if targets[t][0] != "INTERFACE_LIBRARY" else interface[t]
            deps = sorted(set(own) & libraries)
            print(f"{t} -> {' '.join(deps) if deps else '(nothing)'}")
        return 0

    # What a target's own files may see: what it links, and what those
    # libraries pass on through their public link lines.
    def visible(t):
        seen = set()
        stack = list(links[t] if targets[t][0] != "INTERFACE_LIBRARY" else interface[t])
        while stack:
            d = stack.pop()
            if d in seen:
                continue
            seen.add(d)
            stack.extend(interface[d])
        return seen

    owner = {}
    for t in sorted(targets):
        for s in sources[t]:
            if s.endswith(".h"):
                owner.setdefault(s, t)
    stems = {}
    for t in sorted(libraries):
        for s in sources[t]:
            if s.endswith(".cc"):
                stems.setdefault(s[:-3] + ".h", t)
    folder_libraries = collections.defaultdict(list)
    for t in sorted(libraries):
        if targets[t][0] != "INTERFACE_LIBRARY":
            folder_libraries[targets[t][1]].append(t)

    def owner_of(header, including=None):
        if including is not None and (header in sources[including]
                                      or header[:-2] + ".cc" in sources[including]):
            return including
        if header in owner:
            return owner[header]
        if header in stems:
            return stems[header]
        here = folder_libraries.get(os.path.dirname(header), [])
        return here[0] if len(here) == 1 else None

    def resolve(including, name):
        for base in [os.path.dirname(including)] + roots:
            path = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(path):
                return path
        return None  # not a header of the project (gtest, a generated one)

    # Every file a target compiles or owns, each checked once per target.
    files = collections.defaultdict(set)
    for t in targets:
        files[t].update(s for s in sources[t] if s.endswith((".cc", ".h")))
    for folder in sorted({d for _, d in targets.values()}):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".h"):
                path = os.path.join(folder, name)
                t = owner_of(path)
                if t is not None:
                    files[t].add(path)

    problems = []
    headers_seen = set()
    for t in sorted(files):
        allowed = visible(t) | {t}
        for path in sorted(files[t]):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for name in INCLUDE.findall(text):
                header = resolve(path, name)
                if header is None:
                    continue
                headers_seen.add(header)
                o = owner_of(header, t)
                shown = os.path.relpath(path, roots[-1])
                if o is None:
                    problems.append(f"{shown}: \"{name}\" belongs to no library")
                elif o not in allowed:
                    problems.append(f"{shown} ({t}): \"{name}\" is {o}'s, "
                                    f"and {t} does not link {o}")
                elif header in internal and \
                        os.path.dirname(path) != os.path.dirname(header):
                    problems.append(f"{shown} ({t}): \"{name}\" is internal to "
                                    f"{internal[header]}")
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_includes: {len(problems)} includes against the link lines", file=sys.stderr)
        return 1
    print(f"check_includes: {len(headers_seen)} headers, every include follows the link lines")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
