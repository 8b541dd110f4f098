#!/usr/bin/python3
"""agenda-purge.exe on the Windows console: Wine's cmd.exe in a tmux pane.

  wine_console_test.py --exe EXE --wine WINE_RUN

Each case types a command line into cmd.exe and reads the pane:

1. The wait line while a Linux station holds a record ("Ctrl-C ends
   waiting at record 5: ..."), seen in the pane and gone at the end; with
   standard error in a file, never in the pane and not in the file.
2. The progress line of a walk ("... of 40000 records, ..."), the same way;
   in a console of 40 columns both lines cut after their last whole part,
   keeping how to end the wait, where it is, and how far the walk is.
3. The error box: Enter, Esc and Space close it, the console as it was but
   for the report kept in view below the banner;
   Ctrl-C closes it and ends the run with 255; with standard error in a file
   the box is shown and the file holds the report.
4. A standard descriptor closed (<&-, >&-, 2>&-) as the .exe starts from a
   terminal: the run goes on, a closed standard output is a failed write.
5. An argument outside ASCII in a usage error on the console: shown as its
   characters, as a Linux terminal shows it, not as bytes in the console's
   code page.

Where Wine's console drops a key, the key is sent again, not the test.
"""

import argparse
import os
import re
import shlex
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'support'))
sys.dont_write_bytecode = True  # nothing of the tests' own lands in the source tree
from wine_test_support import (MARK, Pane, Station, TableShape, check, crlf_lines,  # noqa: E402
                               failures, keeping_status, read, status_of, write)

# Records of (flag, kind, subject).
SHAPE = TableShape([(b'KIND', b'C', 10), (b'SUBJECT', b'C', 20)])
PATIENCE = 60  # seconds before a wait fails the test
BANNER = 'agenda-purge 1.0.0  Copyright (C) 2026 The agenda-purge developers. MIT License.'
WAIT_START = 'Ctrl-C ends waiting at '
WAIT_LINE = WAIT_START + 'record 5: another program holds it.'
PROGRESS = re.compile(r'\d+ of 40000 records, \d+ marked, \d+ records/s')


def marked_every(n, total):
    return [(b' ', MARK if k % n == 0 else b'call', b'entry %d' % k) for k in range(1, total + 1)]


class Console(Pane):
    """Wine's cmd.exe (delayed expansion on) in a tmux pane of its own."""

    # How a typed command names the .exe: a short name keeps the typed line
    # within the pane's width, where cmd.exe would break it (and the marker
    # the tests look for) however long the build's path is.
    EXE = '"%AGENDA_PURGE_EXE%"'

    def __init__(self, wine, directory, exe):
        environment = 'AGENDA_PURGE_PROGRESS_DELAY_MS=0 AGENDA_PURGE_EXE=%s' % shlex.quote(exe)
        super().__init__('agenda-console', directory,
                         '%s %s cmd /v:on' % (environment, shlex.quote(wine)), patience=PATIENCE)
        self.runs = 0
        self.wait_for(lambda text: re.search(r'^Z:\\.*>', text, re.M), 'the prompt of cmd.exe')

    def start(self, command):
        """Clears the screen and types command; its status shows as status<N>=<code>."""
        self.runs += 1
        marker = 'status%d=' % self.runs
        self.keys('cls', 'Enter', until=lambda text: text.lstrip().startswith('Z:\\') and
                  text.strip().count('\n') == 0, what='an empty screen')
        line = '%s & echo %s!ERRORLEVEL!' % (command, marker)
        # Typed once: a line typed again would stand twice on the prompt.
        self.send('-l', line)
        self.wait_for(lambda text: marker + '!ERRORLEVEL!' in text, 'the command typed')
        self.send('Enter')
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
        marks = sum(1 for _, kind, _ in records if kind == MARK)
        expected = [BANNER, '%d records deleted.' % marks,
                    'These records will be removed with the next pack operation.']
        for redirected in (False, True):
            what = '%s%s' % (name, ', standard error in a file' if redirected else '')
            write(path, SHAPE.build(records))
            if os.path.exists(err):
                os.unlink(err)
            station = Station(path)
            station.hold(*SHAPE.record_range(held))
            marker = console.start(exe + (' 2>err.log' if redirected else ''))
            if redirected:
                # The walk stands at the held record for 2.5 s: the lines
                # would have shown by then.
                deadline = time.monotonic() + 2.5
                while time.monotonic() < deadline:
                    text = console.text()
                    check(not showing(text) and WAIT_START not in text,
                          what + ': a status line in the pane:\n' + text)
                    time.sleep(0.05)
            else:
                console.wait_for(showing, what + ' in the pane')
            station.leave()
            pane, status = console.finished(marker)
            check(status == 0, '%s: exit code %s' % (what, status))
            shown = lines_of(pane, marker) if status is not None else []
            check(shown == expected, '%s: the pane at the end shows %r' % (what, shown))
            if redirected:
                check(read(err) == b'', what + ': err.log holds %r' % read(err))
            print('%s: exit %s, %d lines at the end' % (what, status, len(shown)), flush=True)


def narrow_console(wine, exe, directory):
    """A console of 40 columns: the progress line and then the wait line cut
    after their last whole part within 39 columns, so that no number is cut
    in its middle or from its unit and what comes first stays; none of
    either at the end."""
    path = os.path.join(directory, 'agendas.dbf')
    held = 30000
    records = marked_every(1000, 40000)
    write(path, SHAPE.build(records))
    status = os.path.join(directory, 'status')
    if os.path.exists(status):
        os.unlink(status)
    station = Station(path)
    station.hold(*SHAPE.record_range(held))
    progress_cut = re.compile(r'^\d+ of 40000 records, \d+ marked$', re.M)
    waiting = WAIT_START + 'record %d' % held
    seen = {'progress': False, 'rate': False, 'cut wait': False, 'whole wait': False}
    command = 'env AGENDA_PURGE_PROGRESS_DELAY_MS=0 ' + keeping_status([wine, exe], status)

    def look(text):
        rows = [row.rstrip() for row in text.split('\n')]
        seen['progress'] |= progress_cut.search('\n'.join(rows)) is not None
        seen['rate'] |= 'records/s' in text
        seen['cut wait'] |= waiting in rows
        seen['whole wait'] |= 'another program' in text
        return waiting in rows
    with Pane('agenda-narrow', directory, command, width=40, height=20,
              patience=PATIENCE) as pane:
        pane.wait_for(look, 'the wait line cut to 40 columns')
        station.leave()
        pane.wait_for(lambda text: os.path.exists(status), 'the end of the run at 40 columns')
        joined = ''.join(pane.rows())
    code = status_of(status)
    check(code == '0', 'at 40 columns: exit code %s' % code)
    check(seen['progress'], 'at 40 columns: no progress line cut after "marked"')
    check(not seen['rate'], 'at 40 columns: the progress line showed its rate')
    check(seen['cut wait'] and not seen['whole wait'],
          'at 40 columns: the wait line was not cut after its record: %r' % seen)
    check('%d records deleted.' % sum(1 for _, kind, _ in records if kind == MARK) in joined and WAIT_START not in joined and
          ' marked' not in joined, 'at 40 columns: the pane at the end shows %r' % joined)
    print('40 columns: %r, exit %s' % (seen, code), flush=True)


def error_box(console, exe, directory):
    """The box's keys, and its report in a redirected standard error."""
    path = os.path.join(directory, 'agendas.dbf')
    err = os.path.join(directory, 'err.log')
    report = ('File Not Found                         Error:   2 Process: DBFInitAllocDBT'
              '           DBF: agendas ')
    # A table that declares memo fields, without its memo file.
    write(path, SHAPE.build(marked_every(2, 10), version=0x83))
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
            logged = crlf_lines(read(err), what + ': err.log').decode(errors='replace')
            check(logged == report + '\n', what + ': err.log holds %r while the box is up' % logged)
        console.keys(key, until=lambda text: '[ OK ]' not in text, what=what + ': the box gone')
        pane, status = console.finished(marker)
        check(status == code, '%s: exit code %s' % (what, status))
        shown = lines_of(pane, marker) if status is not None else []
        check(shown == [BANNER] + after, '%s: the pane at the end shows %r' % (what, shown))
        if not redirected:
            check(not os.path.exists(err), what + ': a file for standard error')
        print('%s: exit %s' % (what, status), flush=True)


def box_ctrl_c(wine, exe, directory):
    """Ctrl-C in the box: the box goes, its line stays as after OK, "^C", exit 255.

    Not under cmd.exe, which Wine's console ends with the same Ctrl-C: the
    .exe is the pane's program.
    """
    status = os.path.join(directory, 'status')
    if os.path.exists(status):
        os.unlink(status)
    shown = []
    with Pane('agenda-box', directory, keeping_status([wine, exe], status),
              patience=PATIENCE) as pane:
        if pane.wait_for(lambda text: '[ OK ]' in text, 'the box under Ctrl-C') is not None:
            pane.keys('C-c', until=lambda text: os.path.exists(status),
                      what='the end after Ctrl-C')
            shown = pane.rows()
    code = status_of(status)
    check(code == '255', 'the box closed with Ctrl-C: exit code %s' % code)
    report = ('File Not Found                         Error:   2 Process: DBFInitAllocDBT'
              '           DBF: agendas')
    check(shown == [BANNER, report, '^C'],
          'the box closed with Ctrl-C: the pane shows %r' % shown)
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
    for number, (redirection, code, expected) in enumerate(cases):
        write(path, SHAPE.build(records))
        status = os.path.join(directory, 'status')
        if os.path.exists(status):
            os.unlink(status)
        with Pane('agenda-closed-%d' % number, directory,
                  keeping_status([wine, exe], status, redirection), patience=PATIENCE) as pane:
            pane.wait_for(lambda text: os.path.exists(status), 'the end of ' + redirection)
            shown = pane.rows()
        exit_code = status_of(status)
        check(exit_code == str(code), '%s: exit code %s' % (redirection, exit_code))
        check(expected(shown), '%s: the pane shows %r' % (redirection, shown))
        after = read(path)
        marked = [after[SHAPE.offset_of(n)] == ord('*') for n in range(1, len(records) + 1)]
        check(marked == [n % 2 == 0 for n in range(1, len(records) + 1)],
              '%s: the marks %r' % (redirection, marked))
        print('%s: exit %s' % (redirection, exit_code), flush=True)


def arguments_on_the_console(wine, exe, directory):
    """A usage error naming arguments outside ASCII, on the console."""
    status = os.path.join(directory, 'status')
    cases = [('caf\u00e9', "agenda-purge: unknown argument 'caf\u00e9'"),
             ('\u03a9mega', "agenda-purge: unknown argument '\u03a9mega'"),
             ('a\u202eb', "agenda-purge: unknown argument 'a\\u202eb'")]
    for number, (argument, line) in enumerate(cases):
        if os.path.exists(status):
            os.unlink(status)
        # Wine reads the Linux arguments in the locale's character set.
        command = 'env LC_ALL=C.UTF-8 ' + keeping_status([wine, exe, argument], status)
        with Pane('agenda-argument-%d' % number, directory, command, patience=PATIENCE) as pane:
            pane.wait_for(lambda text: os.path.exists(status), 'the end of ' + argument)
            shown = pane.rows()
        code = status_of(status)
        check(code == '2', '%r: exit code %s' % (argument, code))
        check(shown[:1] == [line], '%r: the console shows %r' % (argument, shown))
        print('%r on the console: exit %s, %r' % (argument, code, shown[:1]), flush=True)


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
        narrow_console(os.path.abspath(args.wine), os.path.abspath(args.exe), directory)
        arguments_on_the_console(os.path.abspath(args.wine), os.path.abspath(args.exe),
                                 directory)
    print('%d failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
