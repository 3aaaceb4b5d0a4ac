#!/usr/bin/env python3
"""One name, one class in any binary.

Usage: check-class-names.py SOURCE_DIR BUILD_DIR

For every executable and shared library of a Ninja build tree, reads the objects and the static
libraries of the project that it links (build.ninja) and the symbols each defines
(nm -C --defined-only, weak ones included). It fails when two of them that one binary links
define a class of one name:
  - both define symbols of that class (members, vtable, typeinfo) that are not weak, or
  - one defines the class's symbols and the other only weak ones (inline members, a vtable
    without key function) while it does not use the first one at all (no undefined symbol of
    it, directly or through the others): it then has its own class of that name, and which of
    the two definitions a call reaches depends on link order and inlining;
  - both define its vtable or its typeinfo, with sizes that differ (other virtual functions,
    other bases).
Weak symbols of one header's inline code in many libraries are the ordinary case and pass.
Names of the standard library, Asio, Qt, GoogleTest and the other outside libraries, and the
project's namespaces themselves (free functions), are not classes of the project.
"""
import collections
import os
import re
import subprocess
import sys

OUTSIDE = re.compile(r'(std|__gnu_cxx|__cxxabiv1|__cxx11|asio|testing|fmt|nlohmann|benchmark|pugi|'
                     r'Q[A-Za-z0-9_]*|Qt[A-Za-z0-9_]*|qt_[A-Za-z0-9_]*|__[A-Za-z0-9_]*)(::|$)')
SPECIAL = ('vtable for ', 'typeinfo for ', 'typeinfo name for ', 'VTT for ')
WRAPPERS = ('non-virtual thunk to ', 'virtual thunk to ', 'covariant return thunk to ', 'guard variable for ',
            'TLS init function for ', 'TLS wrapper function for ', 'transaction clone for ')


def entity_prefix(sym):
    """The class part of a demangled symbol: 'A::B' for 'A::B::f(int) const', 'A' for a vtable of A."""
    for p in SPECIAL:
        if sym.startswith(p):
            return sym[len(p):]
    if sym.startswith('construction vtable for ') or sym.startswith('reference temporary'):
        return None
    for p in WRAPPERS:
        if sym.startswith(p):
            sym = sym[len(p):]
    depth, start, seps, i = 0, 0, [], 0
    while i < len(sym):
        c = sym[i]
        if depth == 0 and sym.startswith('operator', i) and (i == 0 or sym[i - 1] in ': '):
            break
        if c in '<([{':
            if c == '(' and depth == 0:
                break
            depth += 1
        elif c in '>)]}':
            depth -= 1
        elif c == ' ' and depth == 0:
            start, seps = i + 1, []
        elif depth == 0 and sym.startswith('::', i):
            seps.append(i)
            i += 1
        i += 1
    if not seps:
        return None
    return sym[start:seps[-1]]


def strip_templates(name):
    out, depth = [], 0
    for c in name:
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif depth == 0:
            out.append(c)
    return ''.join(out)


class Unit:
    """An object file or a static library: its defined and undefined symbols, by class."""

    def __init__(self, files, namespaces):
        self.strong = collections.defaultdict(set)  # class -> non-weak symbols
        self.weak = collections.defaultdict(set)  # class -> weak symbols
        self.sizes = {}  # 'vtable for C' or 'typeinfo for C' -> size
        self.defined = set()
        self.undefined = set()
        for f in files:
            out = subprocess.run(['nm', '-C', '-S', f], capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                m = re.match(r'^(?:[0-9a-f]{16} )?(?:([0-9a-f]{16}) )?\s*([A-Za-z]) (.*)$', line)
                if not m:
                    continue
                size, kind, sym = m.groups()
                if kind == 'U':
                    self.undefined.add(sym)
                    continue
                if kind in 'wv' or kind.islower() and kind not in 'u':
                    continue  # local, or a weak reference
                self.defined.add(sym)
                if size and sym.startswith(('vtable for ', 'typeinfo for ')):
                    self.sizes[sym] = int(size, 16)
                prefix = entity_prefix(sym)
                if not prefix or '(anonymous namespace)' in prefix:
                    continue
                prefix = strip_templates(prefix)
                if OUTSIDE.match(prefix) or all(p in namespaces for p in prefix.split('::')):
                    continue
                (self.weak if kind in 'WVu' else self.strong)[prefix].add(sym)
        self.undefined -= self.defined


def link_statements(build):
    """(binary, [object files], [static libraries of the project]) for each link in build.ninja."""
    text = open(os.path.join(build, 'build.ninja')).read()
    pattern = re.compile(r'^build ([^:\n]+): (?:CXX|C)_(?:EXECUTABLE|SHARED_LIBRARY|MODULE)_LINKER__\S+'
                         r'([^\n|]*)[^\n]*\n((?:  [^\n]*\n)*)', re.M)
    for m in pattern.finditer(text):
        binary, inputs, variables = m.groups()
        libs = []
        for v in variables.splitlines():
            v = v.strip()
            if v.startswith('LINK_LIBRARIES = '):
                libs = [x for x in v.split()[2:] if x.endswith('.a') and not os.path.isabs(x)]
        objects = [x for x in inputs.split() if x.endswith('.o')]
        yield binary.strip(), objects, list(dict.fromkeys(libs))


def project_namespaces(source):
    names = set()
    pattern = re.compile(r'^\s*(?:inline\s+)?namespace\s+([A-Za-z_][A-Za-z0-9_:]*)\s*\{', re.M)
    for root, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
        for f in files:
            if f.endswith(('.h', '.cpp')):
                with open(os.path.join(root, f), errors='replace') as fh:
                    for n in pattern.findall(fh.read()):
                        names.update(n.split('::'))
    return names


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    source, build = sys.argv[1], sys.argv[2]
    if not os.path.exists(os.path.join(build, 'build.ninja')):
        print('class names: %s is no Ninja build tree' % build, file=sys.stderr)
        return 2
    namespaces = project_namespaces(source)
    cache = {}

    def unit(key, files):
        if key not in cache:
            cache[key] = Unit(files, namespaces)
        return cache[key]

    clashes = collections.defaultdict(set)
    checked = 0
    for binary, objects, libs in link_statements(build):
        paths = [os.path.join(build, x) for x in objects + libs]
        if not os.path.exists(os.path.join(build, binary)) or not all(os.path.exists(p) for p in paths):
            continue  # not built in this tree
        checked += 1
        units = [(binary + ' (its own objects)', unit(binary, paths[:len(objects)]))]
        units += [(lib, unit(lib, [os.path.join(build, lib)])) for lib in libs]
        # who uses whom: an undefined symbol of one unit defined by another, and so on
        uses = {n: {m for m, v in units if v is not u and u.undefined & v.defined} for n, u in units}
        for n in uses:
            todo, seen = list(uses[n]), set(uses[n])
            while todo:
                for m in uses[todo.pop()]:
                    if m not in seen:
                        seen.add(m)
                        todo.append(m)
            uses[n] = seen
        for i, (a, ua) in enumerate(units):
            for b, ub in units[i + 1:]:
                for name in ua.strong.keys() & ub.strong.keys():
                    clashes[name].add((a, b, binary))
                for sym in ua.sizes.keys() & ub.sizes.keys():
                    if ua.sizes[sym] != ub.sizes[sym]:
                        name = strip_templates(entity_prefix(sym))
                        if not OUTSIDE.match(name) and '(anonymous namespace)' not in name:
                            clashes[name].add((a, b, binary))
                for (x, ux), (y, uy) in (((a, ua), (b, ub)), ((b, ub), (a, ua))):
                    for name in ux.strong.keys() & (uy.weak.keys() - uy.strong.keys()):
                        if x not in uses[y]:
                            clashes[name].add((x, y, binary))
    if not checked:
        print('class names: no binary built in %s' % build, file=sys.stderr)
        return 2
    for name in sorted(clashes):
        pairs = sorted(clashes[name])
        print('class names: %s is defined in %s and in %s, linked together into %s%s' %
              (name, pairs[0][0], pairs[0][1], pairs[0][2],
               ' (and %d more)' % (len(pairs) - 1) if len(pairs) > 1 else ''))
    if clashes:
        print('class names: %d names with more than one class; put each deliverable\'s own in its namespace' %
              len(clashes))
        return 1
    print('class names: passed (%d binaries)' % checked)
    return 0


if __name__ == '__main__':
    sys.exit(main())
