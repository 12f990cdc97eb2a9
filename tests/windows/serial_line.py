#!/usr/bin/env python3
"""The far end of a COM port under Wine: a pseudo-terminal pair whose slave
side is linked where Wine looks for a port ($WINEPREFIX/dosdevices/comN), so
that a Windows program opens it as COMn.

Usage: serial_line.py LINK STATE_DIR echo
       serial_line.py LINK STATE_DIR boiler NUMBER=VALUE...

echo    sends every byte back, and after each chunk writes the line settings
        that the Windows side applied (the slave's termios) to
        STATE_DIR/termios as JSON.
boiler  plays the boiler: a value frame with every NUMBER=VALUE every 0.5 s,
        and every byte received appended to STATE_DIR/received.

While the file STATE_DIR/unplug exists, the line is unplugged: both sides
closed and LINK removed, as when a USB adapter is pulled; once the file is
gone a new pair is linked. Writes STATE_DIR/ready once linked the first time.
Runs until SIGTERM, which removes LINK.
"""

import fcntl
import json
import os
import select
import signal
import sys
import termios
import time
import tty

FRAME_EVERY = 0.5
CMSPAR = getattr(termios, "CMSPAR", 0o10000000000)  # Linux; Python leaves it out


def value_frame(values):
    """{MD, length, an unused byte, then per monitor 8, 0, number, value*10 (big-endian)}."""
    payload = b""
    for number, value in values:
        tenths = int(round(value * 10))
        payload += bytes([8, 0, number & 0xFF, tenths >> 8, tenths & 0xFF])
    return b"{MD" + bytes([len(payload), 0]) + payload + b"}"


def plug(link):
    master, slave = os.openpty()
    tty.setraw(slave)
    # The slave becomes this session's terminal, so that it cannot become
    # wineserver's when Wine opens it (whose SIGHUP on an unplug would make
    # it dump its state to its error output).
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    fresh = link + ".new"
    if os.path.lexists(fresh):
        os.unlink(fresh)
    os.symlink(os.ttyname(slave), fresh)
    os.rename(fresh, link)
    return master, slave


def unplug(link, fds):
    if os.path.lexists(link):
        os.unlink(link)
    for fd in fds:
        os.close(fd)


BAUD_RATES = {v: int(k[1:]) for k, v in vars(termios).items() if k[0] == "B" and k[1:].isdigit()}


def report_termios(fd, path):
    """The flags as bits per name, so that the Windows side needs no termios values."""
    iflag, _, cflag, _, ispeed, _, cc = termios.tcgetattr(fd)
    sizes = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
    state = {
        "baud": BAUD_RATES.get(ispeed, 0),
        "data_bits": sizes[cflag & termios.CSIZE],
        "parenb": bool(cflag & termios.PARENB), "parodd": bool(cflag & termios.PARODD),
        "cmspar": bool(cflag & CMSPAR), "cstopb": bool(cflag & termios.CSTOPB),
        "crtscts": bool(cflag & termios.CRTSCTS), "inpck": bool(iflag & termios.INPCK),
        "ixon": bool(iflag & termios.IXON), "ixoff": bool(iflag & termios.IXOFF),
        "start": cc[termios.VSTART][0], "stop": cc[termios.VSTOP][0],
    }
    with open(path + ".new", "w") as f:
        json.dump(state, f)
    os.rename(path + ".new", path)


def main():
    link, state, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    values = []
    for item in sys.argv[4:]:
        number, value = item.split("=")
        values.append((int(number), float(value)))
    frame = value_frame(values)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    if os.getsid(0) != os.getpid():
        os.setsid()
    unplug_file = os.path.join(state, "unplug")
    fds = None
    next_frame = time.monotonic()
    while not stop:
        if os.path.exists(unplug_file):
            if fds:
                unplug(link, fds)
                fds = None
            time.sleep(0.05)
            continue
        if fds is None:
            fds = plug(link)
            open(os.path.join(state, "ready"), "w").close()
        master, slave = fds
        readable, _, _ = select.select([master], [], [], 0.05)
        if readable:
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b""
            if mode == "echo" and data:
                # The report is there before the bytes go back.
                report_termios(slave, os.path.join(state, "termios"))
                os.write(master, data)
            elif data:
                with open(os.path.join(state, "received"), "ab") as f:
                    f.write(data)
        if mode == "boiler" and time.monotonic() >= next_frame:
            os.write(master, frame)
            next_frame += FRAME_EVERY
    if fds:
        unplug(link, fds)


if __name__ == "__main__":
    main()
