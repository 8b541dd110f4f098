"""What the tests of agenda-purge.exe under Wine share: the failures they
count, tables built byte by byte, a Linux station holding records, and
programs run in a tmux pane of their own.

The tests run as /usr/bin/python3 tests/NAME.py; each puts this folder on
sys.path and imports the module.
"""

import fcntl
import os
import shlex
import struct
import subprocess
import time

MARK = b'**********'
PATIENCE = 120  # seconds before a wait fails the test

failures = []


def check(condition, what):
    """Counts a failure when condition is false, saying what; answers condition."""
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)
    return condition


def poll(done, patience, interval):
    """What done() answers once that is true; None when it never was within
    patience seconds."""
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        answer = done()
        if answer:
            return answer
        time.sleep(interval)
    return None


def wait_until(done, what, patience=PATIENCE):
    """Waits until done() answers true; a failure, saying what, when it never does."""
    if poll(done, patience, 0.01):
        return True
    return check(False, 'never happened: ' + what)


def crlf_lines(data, what):
    """The text of a Windows program's output as LF lines; every break must be CR LF."""
    check(data.count(b'\n') == data.count(b'\r\n'), what + ': a line break without CR: %r' % data)
    return data.replace(b'\r\n', b'\n')


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


class TableShape:
    """A dBASE III table of the fields (name, type, width), no memo, no index."""

    def __init__(self, fields):
        self.fields = fields
        self.header_length = 32 + 32 * len(fields) + 1
        self.record_length = 1 + sum(width for _, _, width in fields)

    def record(self, flag, *values):
        """A record's bytes: the flag, then each value padded to its field's
        width (a number right-aligned, as dBASE stores it)."""
        data = flag
        for (_, kind, width), value in zip(self.fields, values):
            if kind == b'N':
                data += str(value).encode().rjust(width)
            else:
                data += value.ljust(width)
        return data

    def build(self, records, version=0x03):
        """The table of records, each (flag, value, ...) as record takes them."""
        header = struct.pack('<B3BIHH20x', version, 126, 1, 1, len(records), self.header_length,
                             self.record_length)
        descriptors = b''.join(struct.pack('<11sc4xBB14x', name, kind, width, 0)
                               for name, kind, width in self.fields)
        body = b''.join(self.record(*r) for r in records)
        return header + descriptors + b'\r' + body + b'\x1a'

    def offset_of(self, n):
        """Where record n (from 1) starts in the file."""
        return self.header_length + (n - 1) * self.record_length

    def record_range(self, n):
        """Record n's bytes in the file, as (offset, length)."""
        return self.offset_of(n), self.record_length

    def record_at(self, data, n):
        return data[self.offset_of(n):self.offset_of(n) + self.record_length]


def ofd_lock(fd, offset, length, kind):
    """An open-file-description lock, as the Linux engine takes one."""
    flock = struct.pack('hhxxxxqqixxxx', kind, os.SEEK_SET, offset, length, 0)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, flock)


class Station:
    """A Linux station: the table at path open on its own, holding the ranges
    it locks (write locks, as a mark or an edit takes them) until it lets
    them go or leaves."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_CLOEXEC)

    def hold(self, offset, length):
        ofd_lock(self.fd, offset, length, fcntl.F_WRLCK)

    def let_go(self, offset, length):
        ofd_lock(self.fd, offset, length, fcntl.F_UNLCK)

    def leave(self):
        """Closes its file, and with it every lock; once only."""
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def keeping_status(argv, status, redirection=''):
    """A shell command that runs argv (with redirection), then puts its exit
    code in the file status, whole once it is there, and keeps the pane open."""
    return '%s %s; echo $? >%s.part; mv %s.part %s; sleep 600' % (
        ' '.join(shlex.quote(a) for a in argv), redirection, *(shlex.quote(status),) * 3)


def status_of(path):
    """The exit code keeping_status wrote to path, as text; None before it has."""
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read().strip()


class Pane:
    """command in a pane of a tmux server of its own (its name and this
    process's pid name the socket), started in directory; killed on close."""

    def __init__(self, name, directory, command, width=110, height=30, patience=PATIENCE):
        self.tmux = ['tmux', '-L', '%s-%d' % (name, os.getpid()), '-f', '/dev/null']
        self.patience = patience
        subprocess.run(self.tmux + ['new-session', '-d', '-x', str(width), '-y', str(height),
                                    '-c', directory, command], check=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        subprocess.run(self.tmux + ['kill-server'], stderr=subprocess.DEVNULL)

    def text(self):
        return subprocess.run(self.tmux + ['capture-pane', '-p'], check=True,
                              stdout=subprocess.PIPE, text=True).stdout

    def rows(self):
        """The rows the pane shows, without the blank ones around them."""
        return [row.rstrip() for row in self.text().strip().split('\n')]

    def send(self, *keys):
        subprocess.run(self.tmux + ['send-keys'] + list(keys), check=True)

    def shown(self, done, patience):
        """The pane's text once done(text) is true; None when it never was
        within patience seconds."""
        def text_when_done():
            text = self.text()
            return text if done(text) else None
        return poll(text_when_done, patience, 0.05)

    def wait_for(self, done, what):
        """The pane's text once done(text) is true; a failure, and None, when
        it never is."""
        text = self.shown(done, self.patience)
        if text is None:
            check(False, 'never seen: %s; the pane:\n%s' % (what, self.text()))
        return text

    def keys(self, *keys, until, what):
        """Sends keys until the pane shows what until looks for: a key Wine drops is sent again."""
        for _ in range(5):
            self.send(*keys)
            text = self.shown(until, 5)
            if text is not None:
                return text
        check(False, 'never seen after the keys %s: %s; the pane:\n%s' % (keys, what, self.text()))
        return None
