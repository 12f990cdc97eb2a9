#!/usr/bin/env python3
"""Crowds of cheap clients against a running server, beside its owner.

Each scenario runs a crowd for a while on 127.0.0.1:PORT while the owner asks
for the page every 0.1 s on a new connection, and reports how often the owner
got a 200, its latencies and its longest wait for one, the server's log lines
per second and its peak resident memory. The crowds:

  slow      clients on kept-alive connections, one small request each every
            INTERVAL seconds
  trickle   clients that send a request one byte every 5 s and reconnect
            when they are cut off

Usage: lockout.py PORT PID LOG NAME KIND CLIENTS INTERVAL SECONDS
Prints one line of the table that lockout.sh heads.
"""

import asyncio
import random
import resource
import socket
import sys
import threading
import time

OWNER_EVERY = 0.1
OWNER_TIMEOUT = 5.0
TRICKLE_EVERY = 5.0
# A header that never ends: the crowd never completes a request.
TRICKLE_BYTES = b"GET / HTTP/1.1\r\nHost: h\r\n" + b"X-Pad: trickle\r\n" * 1000


def raise_file_limit():
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def log_lines(path):
    with open(path, "rb") as log:
        return sum(1 for _ in log)


class Owner(threading.Thread):
    """Asks for the page every OWNER_EVERY seconds on a new connection."""

    def __init__(self, port, stop):
        super().__init__(daemon=True)
        self.port, self.stop = port, stop
        self.latencies = []  # of the answers 200, in seconds
        self.tries = self.refused = self.failed = 0
        self.longest_gap = 0.0

    def ask(self):
        started = time.monotonic()
        with socket.create_connection(("127.0.0.1", self.port), timeout=OWNER_TIMEOUT) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: owner\r\nConnection: close\r\n\r\n")
            answer = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        return answer.split(b" ", 2)[1:2] == [b"200"], answer.startswith(b"HTTP/1.1 503"), \
            time.monotonic() - started

    def run(self):
        last_answer = time.monotonic()
        next_try = last_answer
        while not self.stop.is_set():
            self.tries += 1
            try:
                ok, busy, latency = self.ask()
            except OSError:
                ok, busy = False, False
            now = time.monotonic()
            if ok:
                self.latencies.append(latency)
                self.longest_gap = max(self.longest_gap, now - last_answer)
                last_answer = now
            elif busy:
                self.refused += 1
            else:
                self.failed += 1
            self.longest_gap = max(self.longest_gap, now - last_answer)
            next_try += OWNER_EVERY
            time.sleep(max(0.0, next_try - time.monotonic()))


async def read_answer(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    await reader.readexactly(length)


async def slow_client(port, interval, stop):
    await asyncio.sleep(random.uniform(0, interval))
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
            while not stop.is_set():
                writer.write(b"GET /values.hox?Format=json&Monitor=12 HTTP/1.1\r\nHost: h\r\n\r\n")
                await writer.drain()
                await read_answer(reader)
                try:
                    await asyncio.wait_for(stop.wait(), interval)
                except asyncio.TimeoutError:
                    pass
            writer.close()
        except (OSError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            await asyncio.sleep(1)


async def trickle_client(port, stop):
    await asyncio.sleep(random.uniform(0, TRICKLE_EVERY))
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            await asyncio.sleep(1)
            continue
        cut_off = asyncio.ensure_future(reader.read(65536))
        stopped = asyncio.ensure_future(stop.wait())
        try:
            for byte in TRICKLE_BYTES:
                writer.write(bytes([byte]))
                await writer.drain()
                done, _ = await asyncio.wait([cut_off, stopped], timeout=TRICKLE_EVERY,
                                             return_when=asyncio.FIRST_COMPLETED)
                if done:
                    break
        except OSError:
            pass
        cut_off.cancel()
        stopped.cancel()
        writer.close()


async def crowd(kind, port, clients, interval, seconds, pid, peak):
    stop = asyncio.Event()
    if kind == "slow":
        tasks = [slow_client(port, interval, stop) for _ in range(clients)]
    else:
        tasks = [trickle_client(port, stop) for _ in range(clients)]
    running = [asyncio.ensure_future(t) for t in tasks]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        peak[0] = max(peak[0], resident_kib(pid))
        await asyncio.sleep(0.5)
    stop.set()
    await asyncio.wait(running, timeout=10)


def main():
    port, pid, log, name, kind = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], \
        sys.argv[4], sys.argv[5]
    clients, interval, seconds = int(sys.argv[6]), float(sys.argv[7]), float(sys.argv[8])
    raise_file_limit()
    lines_before = log_lines(log)
    stop_owner = threading.Event()
    owner = Owner(port, stop_owner)
    peak = [resident_kib(pid)]
    # The crowd gathers for a while before the owner asks.
    warmup = TRICKLE_EVERY if kind == "trickle" else min(interval, 10.0)
    owner_start = threading.Timer(warmup, owner.start)
    owner_start.start()
    asyncio.run(crowd(kind, port, clients, interval, seconds + warmup, pid, peak))
    stop_owner.set()
    owner.join()
    lines = log_lines(log) - lines_before
    latencies = sorted(owner.latencies)
    answered = len(latencies)
    p99 = latencies[min(answered - 1, int(answered * 0.99))] * 1000 if answered else float("nan")
    worst = latencies[-1] * 1000 if answered else float("nan")
    print("%-34s %-10s %6d %6d %5.1f%% %6d %6d %8.1f %8.1f %7.1f %8.0f %7.1f" % (
        "%s %d x %s" % (kind, clients, ("every %g s" % interval) if kind == "slow" else "1 B/5 s"),
        name, owner.tries, answered, 100.0 * answered / max(1, owner.tries), owner.refused,
        owner.failed, p99, worst, owner.longest_gap, lines / (seconds + warmup),
        peak[0] / 1024.0))


if __name__ == "__main__":
    main()
