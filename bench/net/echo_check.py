#!/usr/bin/env python3
"""Runs net_echo on a free loopback port and checks line echo and file send."""
import os, socket, subprocess, sys, tempfile

echo = sys.argv[1]
with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "f.bin")
    body = bytes(range(256)) * 4000
    open(path, "wb").write(body)
    p = subprocess.Popen([echo, "--port", "0", "--file", path], stdout=subprocess.PIPE, text=True)
    try:
        port = int(p.stdout.readline().split(":")[1])
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"hello\r\nwor")
        s.sendall(b"ld\r\nFILE\r\n")
        want = b"hello\r\nworld\r\nFILE %d\r\n" % len(body) + body
        got = b""
        while len(got) < len(want):
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        assert got == want, "echo mismatch: %d of %d bytes" % (len(got), len(want))
        print("echo_check: ok")
    finally:
        p.terminate()
        p.wait(10)
