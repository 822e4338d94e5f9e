#!/usr/bin/env python3
"""Hostile clients against kestrin serve, on loopback, bounded in count and
time; prints what the server's memory and answers do.  Not part of CI.

  slow readers   200 clients each ask for a 12.3 MB BMP and never read:
                 resident memory before, at its peak and after they leave;
                 /healthz latency while the pictures are drawn
  silent sockets as many silent sockets as --max-connections: how long a
                 client then waits for /healthz

  bench/serve/hostile.py build/apps/kestrin [other/kestrin ...]

Each binary is run in turn with the same clients, so that builds compare
side by side in one run.
"""
import re
import socket
import subprocess
import sys
import threading
import time

CLIENTS = 200
# Near the largest BMP the default --max-picture (2048 px a side) lets through:
# 151x151 modules of 13 pixels with the default margin, 2023 px a side (12.3 MB).
LARGEST_BMP = "/aztec?format=bmp&module=13&ecc=23&data=" + "A" * 3000


def start(binary, extra):
    proc = subprocess.Popen([binary, "serve", "--listen", "127.0.0.1:0", *extra],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    port = int(re.search(r":(\d+)/", line).group(1))
    return proc, port


def stop(proc):
    """SIGTERM, and SIGKILL if it has not ended within the grace."""
    proc.terminate()
    try:
        proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def rss_mb(proc):
    with open(f"/proc/{proc.pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def request(port, target, timeout=10.0):
    """One GET; (status, body bytes, seconds) or (0, 0, seconds) on failure."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(f"GET {target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
            data = b""
            while chunk := s.recv(1 << 16):
                data += chunk
        status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else 0
        return status, len(data), time.monotonic() - start
    except OSError:
        return 0, 0, time.monotonic() - start


def slow_readers(binary):
    proc, port = start(binary, [])
    try:
        status, size, _ = request(port, LARGEST_BMP, timeout=30)
        for _ in range(20):
            request(port, "/aztec?data=WARM+UP&format=png")
        before = rss_mb(proc)
        socks = []
        for _ in range(CLIENTS):
            s = socket.create_connection(("127.0.0.1", port))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(f"GET {LARGEST_BMP} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
            socks.append(s)
        # Memory is sampled on a thread of its own, so that a slow /healthz
        # does not hide the peak.
        peak, health, sampling = [before], [], threading.Event()

        def sample():
            while not sampling.wait(0.02):
                peak[0] = max(peak[0], rss_mb(proc))

        sampler = threading.Thread(target=sample)
        sampler.start()
        until = time.monotonic() + 8
        while time.monotonic() < until:
            health.append(request(port, "/healthz")[2] * 1000)
            time.sleep(0.05)
        for s in socks:
            s.close()
        time.sleep(3)
        sampling.set()
        sampler.join()
        peak = peak[0]
        after = rss_mb(proc)
        health.sort()
        print(f"  slow readers: answer {size / 1e6:.1f} MB (status {status}); RSS before {before:.0f} MB, "
              f"peak {peak:.0f} MB, 3 s after they left {after:.0f} MB; /healthz while drawing: "
              f"median {health[len(health) // 2]:.1f} ms, worst {health[-1]:.1f} ms ({len(health)} asked)")
    finally:
        stop(proc)


def silent_sockets(binary, count=50):
    proc, port = start(binary, ["--max-connections", str(count)])
    try:
        silent = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
        time.sleep(0.2)
        start_time = time.monotonic()
        got = 0
        while time.monotonic() - start_time < 70:
            got = request(port, "/healthz", timeout=2)[0]
            if got == 200:
                break
            time.sleep(0.1)
        waited = time.monotonic() - start_time
        for s in silent:
            s.close()
        print(f"  silent sockets: {count} silent at --max-connections {count}; /healthz got "
              f"{got or 'nothing'} after {waited:.2f} s")
    finally:
        stop(proc)


def main():
    if len(sys.argv) < 2 or any(a.startswith("-") for a in sys.argv[1:]):
        sys.exit("usage: " + __doc__.split("\n\n")[2].strip())
    for binary in sys.argv[1:]:
        print(binary)
        slow_readers(binary)
        silent_sockets(binary)


if __name__ == "__main__":
    threading.stack_size(1 << 20)
    main()
