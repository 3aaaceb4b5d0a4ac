#!/usr/bin/env python3
"""Prints the build targets of the programs that ctest runs in a configured build tree.

Usage: test-programs.py BUILD_DIR [ctest selection options, e.g. -LE nosan]

Every file of the build tree that a selected test names in its command (the test program, or a
program handed to a script) is printed as a Ninja target, one a line; building them builds what
they depend on too (the server, libTessaloy.so, the plugins). A sanitizer stage builds these
and nothing else: no benchmark that no test runs, no console program.
"""
import json
import os
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    build = os.path.realpath(sys.argv[1])
    shown = subprocess.run(['ctest', '--show-only=json-v1'] + sys.argv[2:], cwd=build, capture_output=True,
                           text=True, check=True).stdout
    outputs = subprocess.run(['ninja', '-t', 'targets', 'all'], cwd=build, capture_output=True, text=True,
                             check=True).stdout
    known = {line.rsplit(':', 1)[0] for line in outputs.splitlines()}
    targets = []
    for test in json.loads(shown).get('tests', []):
        for arg in test.get('command', []):
            path = os.path.realpath(arg)
            if path.startswith(build + os.sep):
                rel = os.path.relpath(path, build)
                if rel in known and rel not in targets:
                    targets.append(rel)
    if not targets:
        print('test programs: no test program in %s' % build, file=sys.stderr)
        return 1
    print('\n'.join(targets))
    return 0


if __name__ == '__main__':
    sys.exit(main())
