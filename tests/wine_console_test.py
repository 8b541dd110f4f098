#!/usr/bin/python3
"""agenda-purge.exe on the Windows console: Wine's cmd.exe in a tmux pane.

  wine_console_test.py --exe EXE --wine WINE_RUN

Each case types a command line into cmd.exe and reads the pane:

1. The wait line while a Linux station holds a record ("Waiting at record
   5: ..."), seen in the pane and gone at the end; with standard error in a
   file, never in the pane and not in the file.
2. The progress line of a walk ("... of 40000 records, ..."), the same way.
3. The error box: Enter, Esc and Space close it, the console as it was but
   for the report kept in view below the banner;
   Ctrl-C closes it and ends the run with 255; with standard error in a file
   the box is shown and the file holds the report.
4. A standard descriptor closed (<&-, >&-, 2>&-) as the .exe starts from a
   terminal: the run goes on, a closed standard output is a failed write.

Where Wine's console drops a key, the key is sent again, not the test.
"""

import argparse
import fcntl
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

MARK = b'**********'
KIND_WIDTH, SUBJECT_WIDTH = 10, 20
RECORD_LENGTH = 1 + KIND_WIDTH + SUBJECT_WIDTH
HEADER_LENGTH = 32 + 2 * 32 + 1
PATIENCE = 60  # seconds before a wait fails the test
BANNER = 'agenda-purge 1.0.0  Copyright (C) 2026 The agenda-purge developers. All rights reserved.'
WAIT_LINE = 'Waiting at record 5: another program holds it. Ctrl-C ends the wait.'
PROGRESS = re.compile(r'\d+ of 40000 records, \d+ marked, \d+ records/s')

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAILED: ' + what, flush=True)
    return condition


def table_bytes(records, version=0x03):
    """A dBASE III table of (kind, subject) records."""
    header = struct.pack('<B3BIHH20x', version, 126, 1, 1, len(records), HEADER_LENGTH,
                         RECORD_LENGTH)
    fields = b''
    for name, width in ((b'KIND', KIND_WIDTH), (b'SUBJECT', SUBJECT_WIDTH)):
        fields += struct.pack('<11sc4xBB14x', name, b'C', width, 0)
    body = b''.join(b' ' + kind.ljust(KIND_WIDTH) + subject.ljust(SUBJECT_WIDTH)
                    for kind, subject in records)
    return header + fields + b'\r' + body + b'\x1a'


def marked_every(n, total):
    return [(MARK if k % n == 0 else b'call', b'entry %d' % k) for k in range(1, total + 1)]


def ofd_lock(fd, offset, length, kind):
    flock = struct.pack('hhxxxxqqixxxx', kind, os.SEEK_SET, offset, length, 0)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, flock)


class HeldRecord:
    """A Linux station holding record n of the table at path."""

    def __init__(self, path, n):
        self.fd = os.open(path, os.O_RDWR | os.O_CLOEXEC)
        self.offset = HEADER_LENGTH + (n - 1) * RECORD_LENGTH
        ofd_lock(self.fd, self.offset, RECORD_LENGTH, fcntl.F_WRLCK)

    def release(self):
        if self.fd is not None:
            ofd_lock(self.fd, self.offset, RECORD_LENGTH, fcntl.F_UNLCK)
            os.close(self.fd)
            self.fd = None


class Console:
    """Wine's cmd.exe (delayed expansion on) in a tmux pane of its own."""

    # How a typed command names the .exe: a short name keeps the typed line
    # within the pane's width, where cmd.exe would break it (and the marker
    # the tests look for) however long the build's path is.
    EXE = '"%AGENDA_PURGE_EXE%"'

    def __init__(self, wine, directory, exe):
        self.tmux = ['tmux', '-L', 'agenda-console-%d' % os.getpid(), '-f', '/dev/null']
        self.runs = 0
        environment = 'AGENDA_PURGE_PROGRESS_DELAY_MS=0 AGENDA_PURGE_EXE=%s' % shlex.quote(exe)
        subprocess.run(self.tmux + ['new-session', '-d', '-x', '110', '-y', '30', '-c', directory,
                                    '%s %s cmd /v:on' % (environment, shlex.quote(wine))],
                       check=True)
        self.wait_for(lambda text: re.search(r'^Z:\\.*>', text, re.M), 'the prompt of cmd.exe')

    def close(self):
        subprocess.run(self.tmux + ['kill-server'], stderr=subprocess.DEVNULL)

    def pane(self):
        return subprocess.run(self.tmux + ['capture-pane', '-p'], check=True,
                              stdout=subprocess.PIPE, text=True).stdout

    def wait_for(self, done, what, patience=PATIENCE):
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            text = self.pane()
            if done(text):
                return text
            time.sleep(0.05)
        check(False, 'never seen: %s; the pane:\n%s' % (what, self.pane()))
        return None

    def keys(self, *keys, until, what):
        """Sends keys until the pane shows what until looks for: a key Wine drops is sent again."""
        for _ in range(5):
            subprocess.run(self.tmux + ['send-keys'] + list(keys), check=True)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                text = self.pane()
                if until(text):
                    return text
                time.sleep(0.05)
        check(False, 'never seen after the keys %s: %s; the pane:\n%s' % (keys, what, self.pane()))
        return None

    def start(self, command):
        """Clears the screen and types command; its status shows as status<N>=<code>."""
        self.runs += 1
        marker = 'status%d=' % self.runs
        self.keys('cls', 'Enter', until=lambda text: text.lstrip().startswith('Z:\\') and
                  text.strip().count('\n') == 0, what='an empty screen')
        line = '%s & echo %s!ERRORLEVEL!' % (command, marker)
        # Typed once: a line typed again would stand twice on the prompt.
        subprocess.run(self.tmux + ['send-keys', '-l', line], check=True)
        self.wait_for(lambda text: marker + '!ERRORLEVEL!' in text, 'the command typed')
        subprocess.run(self.tmux + ['send-keys', 'Enter'], check=True)
        return marker

    def finished(self, marker):
        """The pane once the command has ended, and its exit code."""
        pattern = re.compile(re.escape(marker) + r'(\d+)\s*$', re.M)
        text = self.wait_for(lambda t: pattern.search(t.split(marker, 1)[1]), 'the end of ' +
                             marker)
        if text is None:
            return '', None
        return text, int(pattern.search(text.split(marker, 1)[1]).group(1))


def lines_of(pane, marker):
    """The lines the command printed: from below the typed line to its status."""
    rows = [row.rstrip() for row in pane.split('\n')]
    typed = next(i for i, row in enumerate(rows) if marker + '!ERRORLEVEL!' in row)
    end = next(i for i, row in enumerate(rows) if i > typed and row.startswith(marker))
    return [row for row in rows[typed + 1:end]]


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def status_lines(console, exe, directory):
    """The wait line and the progress line: in the pane, erased, never in a file."""
    cases = [
        # (name, records, held record, what shows while it is held)
        ('wait line', marked_every(2, 10), 5, lambda text: WAIT_LINE in text),
        ('progress line', marked_every(1000, 40000), 30000, PROGRESS.search),
    ]
    path = os.path.join(directory, 'agendas.dbf')
    err = os.path.join(directory, 'err.log')
    for name, records, held, showing in cases:
        marks = sum(1 for kind, _ in records if kind == MARK)
        expected = [BANNER, '%d records deleted.' % marks,
                    'These records will be removed with the next pack operation.']
        for redirected in (False, True):
            what = '%s%s' % (name, ', standard error in a file' if redirected else '')
            with open(path, 'wb') as f:
                f.write(table_bytes(records))
            if os.path.exists(err):
                os.unlink(err)
            station = HeldRecord(path, held)
            marker = console.start(exe + (' 2>err.log' if redirected else ''))
            if redirected:
                # The walk stands at the held record for 2.5 s: the lines
                # would have shown by then.
                deadline = time.monotonic() + 2.5
                while time.monotonic() < deadline:
                    text = console.pane()
                    check(not showing(text) and 'Waiting' not in text,
                          what + ': a status line in the pane:\n' + text)
                    time.sleep(0.05)
            else:
                console.wait_for(showing, what + ' in the pane')
            station.release()
            pane, status = console.finished(marker)
            check(status == 0, '%s: exit code %s' % (what, status))
            shown = lines_of(pane, marker) if status is not None else []
            check(shown == expected, '%s: the pane at the end shows %r' % (what, shown))
            if redirected:
                check(read(err) == b'', what + ': err.log holds %r' % read(err))
            print('%s: exit %s, %d lines at the end' % (what, status, len(shown)), flush=True)


def error_box(console, exe, directory):
    """The box's keys, and its report in a redirected standard error."""
    path = os.path.join(directory, 'agendas.dbf')
    err = os.path.join(directory, 'err.log')
    report = ('File Not Found                         Error:   2 Process: DBFInitAllocDBT'
              '           DBF: agendas ')
    # A table that declares memo fields, without its memo file.
    with open(path, 'wb') as f:
        f.write(table_bytes(marked_every(2, 10), version=0x83))
    # Once acknowledged, the box is gone and its line stays in view below
    # the banner.
    kept = [report.rstrip()]
    cases = [
        # (key, redirected standard error, exit code, the lines after the banner)
        ('Enter', False, 1, kept),
        ('Escape', False, 1, kept),
        ('Space', False, 1, kept),
        ('Enter', True, 1, kept),
    ]
    for key, redirected, code, after in cases:
        what = 'the box closed with %s%s' % (key, ', standard error in a file' if redirected
                                              else '')
        if os.path.exists(err):
            os.unlink(err)
        marker = console.start(exe + (' 2>err.log' if redirected else ''))
        boxed = console.wait_for(lambda text: '[ OK ]' in text and 'Error' in text and
                                 'DBFInitAllocDBT' in text, what + ': the box')
        if boxed is None:
            continue
        check(BANNER in boxed, what + ': the banner is not under the box')
        if redirected:
            check(read(err).decode(errors='replace').replace('\r\n', '\n') == report + '\n',
                  what + ': err.log holds %r while the box is up' % read(err))
        console.keys(key, until=lambda text: '[ OK ]' not in text, what=what + ': the box gone')
        pane, status = console.finished(marker)
        check(status == code, '%s: exit code %s' % (what, status))
        shown = lines_of(pane, marker) if status is not None else []
        check(shown == [BANNER] + after, '%s: the pane at the end shows %r' % (what, shown))
        if not redirected:
            check(not os.path.exists(err), what + ': a file for standard error')
        print('%s: exit %s' % (what, status), flush=True)


def box_ctrl_c(wine, exe, directory):
    """Ctrl-C in the box: the box goes, "^C", exit 255.

    Not under cmd.exe, which Wine's console ends with the same Ctrl-C: the
    .exe is the pane's program.
    """
    status = os.path.join(directory, 'status')
    if os.path.exists(status):
        os.unlink(status)
    command = '%s %s; echo $? >%s.part; mv %s.part %s; sleep 600' % tuple(
        shlex.quote(x) for x in (wine, exe, status, status, status))
    tmux = ['tmux', '-L', 'agenda-box-%d' % os.getpid(), '-f', '/dev/null']
    subprocess.run(tmux + ['new-session', '-d', '-x', '110', '-y', '30', '-c', directory,
                           command], check=True)
    console = Console.__new__(Console)
    console.tmux = tmux
    shown = []
    try:
        if console.wait_for(lambda text: '[ OK ]' in text, 'the box under Ctrl-C') is not None:
            console.keys('C-c', until=lambda text: os.path.exists(status),
                         what='the end after Ctrl-C')
            shown = [row.rstrip() for row in console.pane().strip().split('\n')]
    finally:
        console.close()
    code = open(status).read().strip() if os.path.exists(status) else None
    check(code == '255', 'the box closed with Ctrl-C: exit code %s' % code)
    check(shown == [BANNER, '^C'], 'the box closed with Ctrl-C: the pane shows %r' % shown)
    print('the box closed with Ctrl-C: exit %s' % code, flush=True)


def closed_descriptors(wine, exe, directory):
    """The .exe started from a terminal with a standard descriptor closed.

    Wine hands the program a handle for a closed descriptor that fails every
    write: a closed standard output is then a failed write, said on standard
    error, and the marks are made all the same.
    """
    path = os.path.join(directory, 'agendas.dbf')
    records = marked_every(2, 10)
    counted = [BANNER, '5 records deleted.',
               'These records will be removed with the next pack operation.']
    cases = [
        # (redirection, exit code, what the pane shows: lines, or a test)
        ('<&-', 0, lambda shown: shown == counted),
        ('2>&-', 0, lambda shown: shown == counted),
        ('>&-', 1, lambda shown: len(shown) == 1 and
         shown[0].startswith('agenda-purge: write error on standard output: ')),
    ]
    for redirection, code, expected in cases:
        with open(path, 'wb') as f:
            f.write(table_bytes(records))
        status = os.path.join(directory, 'status')
        if os.path.exists(status):
            os.unlink(status)
        command = '%s %s %s; echo $? >%s.part; mv %s.part %s; sleep 600' % (
            shlex.quote(wine), shlex.quote(exe), redirection, *(shlex.quote(status),) * 3)
        tmux = ['tmux', '-L', 'agenda-closed-%d-%d' % (os.getpid(), cases.index(
            (redirection, code, expected))), '-f', '/dev/null']
        subprocess.run(tmux + ['new-session', '-d', '-x', '110', '-y', '30', '-c', directory,
                               command], check=True)
        console = Console.__new__(Console)
        console.tmux = tmux
        try:
            console.wait_for(lambda text: os.path.exists(status), 'the end of ' + redirection)
            shown = [row.rstrip() for row in console.pane().strip().split('\n')]
        finally:
            console.close()
        exit_code = open(status).read().strip() if os.path.exists(status) else None
        check(exit_code == str(code), '%s: exit code %s' % (redirection, exit_code))
        check(expected(shown), '%s: the pane shows %r' % (redirection, shown))
        after = read(path)
        marked = [after[HEADER_LENGTH + (n - 1) * RECORD_LENGTH] == ord('*')
                  for n in range(1, len(records) + 1)]
        check(marked == [n % 2 == 0 for n in range(1, len(records) + 1)],
              '%s: the marks %r' % (redirection, marked))
        print('%s: exit %s' % (redirection, exit_code), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--wine', required=True)
    args = parser.parse_args()
    if shutil.which('tmux') is None:
        print('skipped: tmux is missing')
        return 77
    with tempfile.TemporaryDirectory() as directory:
        # cmd.exe sees the Linux file system as drive Z:.
        exe = 'Z:' + os.path.abspath(args.exe).replace('/', '\\')
        console = Console(os.path.abspath(args.wine), directory, exe)
        try:
            status_lines(console, Console.EXE, directory)
            error_box(console, Console.EXE, directory)
        finally:
            console.close()
        box_ctrl_c(os.path.abspath(args.wine), os.path.abspath(args.exe), directory)
        closed_descriptors(os.path.abspath(args.wine), os.path.abspath(args.exe), directory)
    print('%d failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
