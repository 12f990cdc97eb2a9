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
import math
import multiprocessing
import random
import resource
import socket
import sys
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


def ask(port):
    """One GET of the page on a new connection: (answered 200, answered 503, seconds)."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=OWNER_TIMEOUT) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: owner\r\nConnection: close\r\n\r\n")
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    return answer.startswith(b"HTTP/1.1 200 "), answer.startswith(b"HTTP/1.1 503 "), \
        time.monotonic() - started


def owner(port, start, seconds, results):
    """Asks every OWNER_EVERY seconds from start on, for seconds; in a process of
    its own, so that the crowd's work does not delay its clock."""
    time.sleep(max(0.0, start - time.monotonic()))
    latencies, tries, refused, failed, longest_gap = [], 0, 0, 0, 0.0
    last_answer = next_try = time.monotonic()
    end = next_try + seconds
    while next_try < end:
        tries += 1
        try:
            ok, busy, latency = ask(port)
        except OSError:
            ok, busy = False, False
        now = time.monotonic()
        longest_gap = max(longest_gap, now - last_answer)
        if ok:
            latencies.append(latency)
            last_answer = now
        elif busy:
            refused += 1
        else:
            failed += 1
        next_try += OWNER_EVERY
        time.sleep(max(0.0, next_try - time.monotonic()))
    results.put((sorted(latencies), tries, refused, failed, longest_gap))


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
    # The whole crowd has come (its clients start spread over their interval)
    # before the owner asks.
    warmup = TRICKLE_EVERY if kind == "trickle" else interval
    results = multiprocessing.Queue()
    asking = multiprocessing.Process(target=owner,
                                     args=(port, time.monotonic() + warmup, seconds, results))
    asking.start()
    peak = [resident_kib(pid)]
    asyncio.run(crowd(kind, port, clients, interval, seconds + warmup, pid, peak))
    latencies, tries, refused, failed, longest_gap = results.get()
    asking.join()
    lines = log_lines(log) - lines_before
    answered = len(latencies)
    p99 = latencies[max(0, math.ceil(answered * 0.99) - 1)] * 1000 if answered else float("nan")
    worst = latencies[-1] * 1000 if answered else float("nan")
    print("%-34s %-10s %6d %6d %5.1f%% %6d %6d %8.1f %8.1f %7.1f %8.1f %7.1f" % (
        "%s %d x %s" % (kind, clients, ("every %g s" % interval) if kind == "slow" else "1 B/5 s"),
        name, tries, answered, 100.0 * answered / max(1, tries), refused, failed, p99, worst,
        longest_gap, lines / (seconds + warmup), peak[0] / 1024.0))


if __name__ == "__main__":
    main()
