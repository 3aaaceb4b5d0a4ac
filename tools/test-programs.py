#!/usr/bin/env python3
"""Prints the build targets of the programs that ctest runs in a configured build tree.

Usage: test-programs.py BUILD_DIR [ctest selection options, e.g. -LE nosan]

Every file of the build tree that a selected test names in its command (the test program, or a
program handed to a script) is printed as a Ninja target, one a line; building them builds what
they depend on too (the server, libTessaloy.so, the plugins). A sanitizer stage builds these
and nothing else: no benchmark that no test runs, no console program. ctest selects the tests;
their commands are read from the CTestTestfile.cmake files, since ctest shows no command for a
program that is not built yet.
"""
import json
import os
import re
import subprocess
import sys

ADD_TEST = re.compile(r'^add_test\(\[=\[(.*?)\]=\]\s+(.*)\)\s*$')
ARGUMENT = re.compile(r'"((?:[^"\\]|\\.)*)"')


def test_commands(build):
    """name -> command line of every test of the build tree."""
    commands = {}
    for root, dirs, files in os.walk(build):
        if 'CTestTestfile.cmake' in files:
            with open(os.path.join(root, 'CTestTestfile.cmake')) as f:
                for line in f:
                    m = ADD_TEST.match(line)
                    if m:
                        commands[m.group(1)] = [a.replace('\\"', '"') for a in ARGUMENT.findall(m.group(2))]
    return commands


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
    commands = test_commands(build)
    targets = []
    for test in json.loads(shown).get('tests', []):
        for arg in commands.get(test['name'], []):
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
