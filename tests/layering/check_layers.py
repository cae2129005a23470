#!/usr/bin/env python3
"""Checks the include graph of the shell against the libraries its build declares.

Usage: check_layers.py <source folder> <build folder>/layers.txt

Every source and header under app/, core/, platform/ and tools/ must belong to exactly one
declared library (or executable entry). A file may include the headers of its own library and
of the libraries its library declares, directly or through them; any other project header is a
layering fault. Beside the declarations, the layers themselves: core/ includes nothing of app/
or platform/linux/, platform/ nothing of app/, and core/ no GTK, WebKit, GLib, GStreamer,
libsecret or curl header; and the libraries of app/, which the tests link, depend on no
implementation in platform/linux/: only the process entry (app/main.cpp) chooses those. Prints
each fault and exits with 1 when there is one.
"""
import re
import sys
from pathlib import Path

CHECKED_FOLDERS = ("app", "core", "platform", "tools")
LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)
# Headers of the desktop and network libraries that only platform/linux/ may use.
PLATFORM_ONLY = re.compile(r"^(gtk|gdk|webkit2?|jsc|glib|gio|gobject|gst|libsecret|libsoup|curl)[/-]|^glib\.h$")
# Which top folders a folder must never include, whatever the declarations say.
FORBIDDEN = (("core/", ("app/", "platform/linux/")), ("platform/", ("app/",)))
ENTRY = "app/main.cpp"


def read_layers(path):
    owner, depends = {}, {}
    faults = []
    for line in Path(path).read_text().splitlines():
        if not line.strip():
            continue
        name, deps, files = line.split(" ")
        depends[name] = [d for d in deps.split(",") if d]
        for file in filter(None, files.split(",")):
            if file in owner:
                faults.append(f"{file}: listed by both {owner[file]} and {name}")
            owner[file] = name
    return owner, depends, faults


def reachable(depends):
    closure = {}

    def visit(name, trail):
        if name in closure:
            return closure[name]
        if name in trail:
            raise SystemExit(f"declared dependencies form a cycle: {' -> '.join(trail + [name])}")
        found = {name}
        for dep in depends.get(name, []):
            found |= visit(dep, trail + [name])
        closure[name] = found
        return found

    for name in depends:
        visit(name, [])
    return closure


def implementations_in_app(owner, allowed):
    """The platform implementations that a library of app/ other than the entry depends on."""
    entry = owner.get(ENTRY)
    app_layers = {layer for file, layer in owner.items() if file.startswith("app/") and layer != entry}
    implementations = {layer for file, layer in owner.items() if file.startswith("platform/linux/")}
    return [f"{layer} depends on {implementation}, a platform implementation that only the entry may choose"
            for layer in sorted(app_layers) for implementation in sorted(allowed[layer] & implementations)]


def check(root, layers_file):
    owner, depends, faults = read_layers(layers_file)
    allowed = reachable(depends)
    faults += implementations_in_app(owner, allowed)
    sources = sorted(p for folder in CHECKED_FOLDERS for p in (root / folder).rglob("*")
                     if p.suffix in (".cpp", ".hpp"))
    for path in sources:
        file = path.relative_to(root).as_posix()
        layer = owner.get(file)
        if layer is None:
            faults.append(f"{file}: belongs to no declared library")
            continue
        text = path.read_text(errors="replace")
        for included in LOCAL_INCLUDE.findall(text):
            for folder, never in FORBIDDEN:
                if file.startswith(folder) and included.startswith(never):
                    faults.append(f"{file}: includes {included}, which {folder} must never include")
            target = owner.get(included)
            if target is None:
                if (root / included).exists():
                    faults.append(f"{file}: includes {included}, which belongs to no declared library")
                continue  # a generated header
            if target not in allowed[layer]:
                faults.append(f"{file}: includes {included} of {target}, which {layer} does not declare")
        if file.startswith("core/"):
            for included in SYSTEM_INCLUDE.findall(text):
                if PLATFORM_ONLY.search(included):
                    faults.append(f"{file}: includes <{included}>, a platform library that core/ must not use")
    return faults


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    faults = check(Path(sys.argv[1]), sys.argv[2])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)")
        return 1
    print("layering: every include is declared")
    return 0


if __name__ == "__main__":
    sys.exit(main())
