#!/usr/bin/python3
"""agenda-purge on Linux and agenda-purge.exe under Wine, side by side.

  wine_interop_test.py --exe EXE --linux-bin DIR --wine WINE_RUN --cmake CMAKE --build-dir DIR

1. The same output lines (CRLF from the .exe), the same exit codes and the
   same files afterwards on both systems, for a purge, --version, a missing
   table, a table that is not one, tables and memo files whose names differ
   only in case, arguments outside ASCII (read as UTF-16 by the .exe) and
   standard output or error redirected by a Linux shell into the table, its
   memo file or a log. The help and the usage lines differ where the
   systems do (the .exe's own help, /? in its usage lines), and agree in
   the rest.
2. Ctrl-C in a terminal (tmux) while agenda-purge.exe waits for a record a
   Linux station holds: "^C" after the banner, exit 255, the marks made
   before kept, nothing after them.
3. Both on one table at once, with Linux editors: a Linux station holding a
   record's lock makes agenda-purge.exe wait at that record (every mark
   before it on disk, none from it on) and the Linux purge wait there too;
   once the lock goes, every edit and every mark is present.
4. Two agenda-purge.exe previews share the last free share slot (their
   locks are shared ones) while a run finds no slot free.
4a. agenda-purge.exe --wait-limit=N against Linux stations holding one
   record, the first, ten records or the record count: the limit is the
   run's budget, N seconds in all (timed from both sides), every record left
   named in the last line.
5. cmake --install puts a stripped agenda-purge.exe, which takes /? and -h
   as --help, and the Windows manual with CR LF line breaks.
6. A mark is five Win32 calls (LockFileEx, ReadFile, WriteFile,
   FlushFileBuffers, UnlockFileEx), as a Wine relay trace of the .exe
   shows: no DuplicateHandle and CloseHandle for the commit.

Exits 77 (skipped) when the Linux build (DIR/agenda-purge, DIR/station_edit)
is not there: build the default preset first.
"""

import argparse
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'support'))
sys.dont_write_bytecode = True  # nothing of the tests' own lands in the source tree
from wine_test_support import (MARK, PATIENCE, Pane, Station, TableShape, check,  # noqa: E402
                               crlf_lines, failures, keeping_status, read, status_of,
                               wait_until, write)

KIND_WIDTH, COUNT_WIDTH, SUBJECT_WIDTH = 10, 6, 20
# Records of (flag, kind, count, subject).
SHAPE = TableShape([(b'KIND', b'C', KIND_WIDTH), (b'CNT', b'N', COUNT_WIDTH),
                    (b'SUBJECT', b'C', SUBJECT_WIDTH)])
SHARE_SLOT_OFFSET, SHARE_SLOTS = 0x7FFF0001, 100


def blocked_waiter_at(path, offset):
    """Whether /proc/locks shows a process waiting for a lock of path at offset."""
    inode = ':' + str(os.stat(path).st_ino)
    with open('/proc/locks') as locks:
        for line in locks:
            words = line.split()
            if len(words) >= 9 and words[1] == '->' and words[6].endswith(inode) and \
                    words[7] == str(offset):
                return True
    return False


class Programs:
    def __init__(self, args):
        self.linux = os.path.join(args.linux_bin, 'agenda-purge')
        self.editor = os.path.join(args.linux_bin, 'station_edit')
        self.exe = args.exe
        self.wine = args.wine

    def command(self, windows):
        return [self.wine, self.exe] if windows else [self.linux]

    def start(self, windows, directory, argv=(), out=None, err=None):
        # Wine hands the .exe the arguments decoded in the locale's character
        # set: UTF-8, as the Linux command reads them.
        environment = dict(os.environ, LC_ALL='C.UTF-8')
        return subprocess.Popen(self.command(windows) + list(argv), cwd=directory,
                                stdin=subprocess.DEVNULL, stdout=out or subprocess.PIPE,
                                stderr=err or subprocess.PIPE, env=environment)

    def run(self, windows, directory, argv=()):
        process = self.start(windows, directory, argv)
        out, err = process.communicate(timeout=PATIENCE)
        return process.returncode, out, err

    def run_in_shell(self, windows, directory, redirection):
        """The command started by a Linux shell with redirection (its
        standard output or error into a file): exit code, and the stream
        left to the pipe."""
        line = '%s %s' % (' '.join(shlex.quote(a) for a in self.command(windows)), redirection)
        process = subprocess.Popen(['sh', '-c', line], cwd=directory, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(os.environ, LC_ALL='C.UTF-8'))
        out, err = process.communicate(timeout=PATIENCE)
        return process.returncode, out, err


def same_output_on_both_systems(programs):
    not_a_table = b'hello, this is a text file and not a table at all.\n' * 3
    records = [(b' ', MARK if n % 2 else b'call', 0, b'entry %d' % n) for n in range(1, 8)]
    table = SHAPE.build(records)
    # A table that declares memo fields, and a memo file of no block yet.
    memo_table = SHAPE.build(records, version=0x83)
    memo = struct.pack('<I', 1) + bytes(508)
    cases = [
        ('purge', [], {'agendas.dbf': table}),
        ('no table', [], {}),
        ('not a table', [], {'agendas.dbf': not_a_table}),
        ('--version', ['--version'], {'agendas.dbf': table}),
        # Names that differ only in case: one name, two files, none touched.
        ('two tables', [], {'agendas.dbf': table, 'AGENDAS.DBF': table}),
        ('three tables', [], {'Agendas.dbf': table, 'AGENDAS.DBF': table, 'agendas.DBF': table}),
        ('two memos', [], {'agendas.dbf': memo_table, 'agendas.dbt': memo, 'AGENDAS.DBT': memo}),
        ('memo in case', [], {'AGENDAS.DBF': memo_table, 'Agendas.Dbt': memo}),
    ]
    for name, argv, files in cases:
        results = {}
        for windows in (False, True):
            with tempfile.TemporaryDirectory() as directory:
                for file_name, data in files.items():
                    write(os.path.join(directory, file_name), data)
                status, out, err = programs.run(windows, directory, argv)
                after = {file_name: read(os.path.join(directory, file_name))
                         for file_name in sorted(os.listdir(directory))}
                if windows:
                    out = crlf_lines(out, name + ' stdout')
                    err = crlf_lines(err, name + ' stderr')
                results[windows] = (status, out, err, after)
        linux, windows = results[False], results[True]
        print('%-12s exit %s / %s, %d lines' % (name, linux[0], windows[0],
                                                linux[1].count(b'\n')), flush=True)
        check(linux[1] + linux[2] != b'', name + ': the Linux command printed nothing')
        check(linux[0] == windows[0], '%s: exit codes %s and %s' % (name, linux[0], windows[0]))
        check(linux[1] == windows[1], '%s: stdout\n%r\n%r' % (name, linux[1], windows[1]))
        check(linux[2] == windows[2], '%s: stderr\n%r\n%r' % (name, linux[2], windows[2]))
        check(linux[3] == windows[3], name + ': the files differ afterwards')


USAGE_FIRST = b'Usage: agenda-purge [-n | --dry-run] [--wait-limit=SECONDS] [--]\n'
USAGE_SECOND = {False: b'       agenda-purge -h | --help | --version\n',
                True: b'       agenda-purge -h | --help | /? | --version\n'}


def help_and_usage_where_they_differ(programs):
    """The .exe's own help, and what it shares with the Linux one; usage
    errors alike but for the usage line that names /?; an argument outside
    ASCII shown as Linux shows it."""
    table = SHAPE.build([(b' ', MARK, 0, b'entry 1')])
    results = {}
    cases = [
        ('--help', ['--help']),
        ('usage error', ['--purge-everything']),
        # Latin-1, a character of no Windows ANSI code page of the West, an
        # invisible one that turns text around, and one beyond 16 bits.
        ('accents', ['caf\u00e9']),
        ('greek', ['\u03a9mega']),
        ('reversed', ['a\u202eb']),
        ('emoji', ['x\U0001F600']),
    ]
    for name, argv in cases:
        for windows in (False, True):
            with tempfile.TemporaryDirectory() as directory:
                write(os.path.join(directory, 'agendas.dbf'), table)
                status, out, err = programs.run(windows, directory, argv)
                check(read(os.path.join(directory, 'agendas.dbf')) == table,
                      '%s: the table changed' % name)
                if windows:
                    out = crlf_lines(out, name + ' stdout')
                    err = crlf_lines(err, name + ' stderr')
                results[name, windows] = (status, out, err)

    linux, exe = results['--help', False], results['--help', True]
    check(linux[0] == 0 and exe[0] == 0 and linux[2] == b'' and exe[2] == b'',
          '--help: %r %r' % (linux, exe))
    for windows, (_, text, _) in ((False, linux), (True, exe)):
        check(text.startswith(USAGE_FIRST + USAGE_SECOND[windows]),
              '--help (%s) does not begin with its usage lines: %r' %
              ('Windows' if windows else 'Linux', text[:200]))
        check(all(len(line) <= 80 for line in text.split(b'\n')),
              'a line of the help is wider than 80 columns')
    # What both programs have, both name.
    for shared in (b'-n, --dry-run', b'--wait-limit=SECONDS', b'AGENDA_PURGE_WAIT_LIMIT',
                   b'--version', b'agendas.dbf', b'"**********"', b'255 after Ctrl-C'):
        check(shared in linux[1] and shared in exe[1], '--help: %r not in both' % shared)
    check(b'-h, --help, /?' in exe[1], 'the .exe help does not name /? as --help')
    check(b'the run waits at most SECONDS in all for records other\n                 programs '
          b'hold; once spent, each further held record is\n                 tried once, left '
          b'and named' in exe[1], 'the .exe help does not say the wait limit as a budget')
    # What the .exe has not, its help does not speak of.
    for linux_only in (b'cron', b'directory', b'FUSE', b'nobrl', b'NFS', b'smbnetfs',
                       b'AGENDA_PURGE_LOCAL_LOCKS', b'terminal'):
        check(linux_only not in exe[1], 'the .exe help speaks of %r' % linux_only)
    check(exe[1].count(b'\n') <= 30, 'the .exe help has %d lines' % exe[1].count(b'\n'))
    print('--help: Linux %d lines, Windows %d lines' % (linux[1].count(b'\n'),
                                                       exe[1].count(b'\n')), flush=True)

    shown = {'usage error': "unknown argument '--purge-everything'",
             'accents': "unknown argument 'caf\u00e9'",
             'greek': "unknown argument '\u03a9mega'",
             'reversed': "unknown argument 'a\\u202eb'",
             'emoji': "unknown argument 'x\U0001F600'"}
    for name, problem in shown.items():
        first = ('agenda-purge: ' + problem + '\n').encode()
        for windows in (False, True):
            status, out, err = results[name, windows]
            check(status == 2 and out == b'' and
                  err == first + USAGE_FIRST + USAGE_SECOND[windows],
                  '%s (%s): %s %r %r' % (name, 'Windows' if windows else 'Linux', status, out,
                                         err))
        print('%-12s exit 2 / 2, %r' % (name, first), flush=True)


def output_into_the_table(programs):
    """Standard output or error that a Linux shell sends into the table or
    its memo file: the run refuses on both systems, with the same line, and
    the table stays as it was; into a log, the run goes on."""
    records = [(b' ', MARK if n % 2 else b'call', 0, b'entry %d' % n) for n in range(1, 6)]
    table = SHAPE.build(records)
    memo_table = SHAPE.build(records, version=0x83)
    memo = struct.pack('<I', 1) + bytes(508)
    refused = b'; nothing was written there, and nothing was done.\n'
    cases = [
        # (redirection, files, exit code, the other stream, the files that must stay)
        ('>>agendas.dbf', {'agendas.dbf': table}, 1,
         (None, b'agenda-purge: standard output goes into AGENDAS.DBF, the table itself' +
          refused), ['agendas.dbf']),
        ('1<>agendas.dbf', {'agendas.dbf': table}, 1,
         (None, b'agenda-purge: standard output goes into AGENDAS.DBF, the table itself' +
          refused), ['agendas.dbf']),
        ('2>>agendas.dbf', {'agendas.dbf': table}, 1,
         (b'agenda-purge: standard error goes into AGENDAS.DBF, the table itself' + refused,
          None), ['agendas.dbf']),
        ('>>Agendas.Dbt', {'agendas.dbf': memo_table, 'agendas.dbt': memo}, 1,
         (None, b'agenda-purge: standard output goes into AGENDAS.DBT, the table\'s memo file' +
          refused), ['agendas.dbf', 'agendas.dbt']),
        ('>>run.log', {'agendas.dbf': table, 'run.log': b''}, 0, (None, b''), []),
    ]
    for redirection, files, code, (expected_out, expected_err), kept in cases:
        results = {}
        for windows in (False, True):
            with tempfile.TemporaryDirectory() as directory:
                for file_name, data in files.items():
                    write(os.path.join(directory, file_name), data)
                status, out, err = programs.run_in_shell(windows, directory, redirection)
                after = {file_name: read(os.path.join(directory, file_name))
                         for file_name in sorted(os.listdir(directory))}
                if windows:
                    out = crlf_lines(out, redirection + ' stdout')
                    err = crlf_lines(err, redirection + ' stderr')
                    if 'run.log' in after:
                        after['run.log'] = crlf_lines(after['run.log'], 'run.log')
                results[windows] = (status, out, err, after)
                what = '%s (%s)' % (redirection, 'Windows' if windows else 'Linux')
                check(status == code, '%s: exit code %s' % (what, status))
                if expected_out is not None:
                    check(out == expected_out, '%s: stdout %r' % (what, out))
                if expected_err is not None:
                    check(err == expected_err, '%s: stderr %r' % (what, err))
                for file_name in kept:
                    check(after[file_name] == files[file_name], '%s: %s changed' % (what,
                                                                                   file_name))
        check(results[False] == results[True], '%s: the systems differ\n%r\n%r' %
              (redirection, results[False], results[True]))
        print('%-15s exit %s / %s' % (redirection, results[False][0], results[True][0]),
              flush=True)
    log = results[True][3]['run.log']
    check(log.endswith(b'3 records deleted.\n'
                       b'These records will be removed with the next pack operation.\n'),
          'run.log holds %r' % log)


# The Win32 calls that touch the table, as a relay trace names them.
TABLE_CALLS = ('LockFileEx', 'UnlockFileEx', 'ReadFile', 'WriteFile', 'FlushFileBuffers',
               'DuplicateHandle', 'CloseHandle')


def relay_calls(programs, records_total, marked):
    """A purge of records_total records, those in marked carrying the mark,
    under WINEDEBUG=+relay: the calls of TABLE_CALLS the .exe made itself
    on the thread that locks the table (not those Wine's own DLLs or other
    Wine processes make), counted by name."""
    records = [(b' ', MARK if n in marked else b'call', 0, b'entry %d' % n)
               for n in range(1, records_total + 1)]
    with tempfile.TemporaryDirectory() as directory:
        write(os.path.join(directory, 'agendas.dbf'), SHAPE.build(records))
        trace = os.path.join(directory, 'relay.txt')
        with open(trace, 'wb') as err:
            # The prefix scripts/wine-run uses, which it has booted and whose
            # server it has started (wine-run itself turns all tracing off).
            prefix = os.environ.get('WINEPREFIX') or os.path.join(
                os.environ.get('TMPDIR', '/tmp'), 'agenda-purge-wine-%d' % os.getuid())
            environment = dict(os.environ, WINEDEBUG='+relay', LC_ALL='C.UTF-8',
                               WINEPREFIX=prefix)
            status = subprocess.run(['wine', programs.exe], cwd=directory,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=err, env=environment, timeout=PATIENCE).returncode
        check(status == 0, 'the purge under the relay trace ended with %s' % status)
        data = read(os.path.join(directory, 'agendas.dbf'))
        check(all(SHAPE.record_at(data, n)[0:1] == (b'*' if n in marked else b' ')
                  for n in range(1, records_total + 1)), 'the traced purge marked other records')
        # "0024:Call KERNEL32.WriteFile(...) ret=140001234": the thread, the
        # call, and where it returns to; a call of the .exe's own code returns
        # into its image (from 0x140000000, its base).
        calls = []
        with open(trace, 'rb') as f:
            for line in f:
                thread, _, rest = line.partition(b':Call ')
                if rest and b' ret=' in rest:
                    name = rest.split(b'(', 1)[0].split(b'.')[-1].decode(errors='replace')
                    ret = int(rest.rsplit(b' ret=', 1)[1].strip()[:16], 16)
                    calls.append((thread, name, 0x140000000 <= ret < 0x150000000))
        lockers = {thread for thread, name, own in calls if own and name == 'LockFileEx'}
        check(len(lockers) == 1, 'the table is locked from the threads %r' % lockers)
        counts = dict.fromkeys(TABLE_CALLS, 0)
        for thread, name, own in calls:
            if own and thread in lockers and name in counts:
                counts[name] += 1
        return counts


def five_calls_a_mark(programs):
    """The .exe's Win32 calls on the table: a purge that marks 10 more
    records than another, on a table of as many records, makes 5 calls more
    for each, and none of them a DuplicateHandle or a CloseHandle."""
    few = relay_calls(programs, 30, {2, 4})
    many = relay_calls(programs, 30, {2, 4} | set(range(11, 21)))
    extra = {name: (many[name] - few[name]) / 10 for name in TABLE_CALLS}
    print('relay trace: %s; per mark %s' % (
        many, ', '.join('%s %g' % (name, n) for name, n in extra.items() if n)), flush=True)
    check(extra == {'LockFileEx': 1, 'UnlockFileEx': 1, 'ReadFile': 1, 'WriteFile': 1,
                    'FlushFileBuffers': 1, 'DuplicateHandle': 0, 'CloseHandle': 0},
          'a mark is not LockFileEx, ReadFile, WriteFile, FlushFileBuffers, UnlockFileEx: %r' %
          extra)


def odd_records_marked(directory, records_total):
    """agendas.dbf in directory with its odd records marked: its path, the
    marked records' numbers and the table's bytes."""
    marked = {n for n in range(1, records_total + 1) if n % 2}
    records = [(b' ', MARK if n in marked else b'call', 0, b'entry %d' % n)
               for n in range(1, records_total + 1)]
    original = SHAPE.build(records)
    path = os.path.join(directory, 'agendas.dbf')
    write(path, original)
    return path, marked, original


def ctrl_c_while_waiting(programs):
    records_total, held = 10, 5
    with tempfile.TemporaryDirectory() as directory:
        path, marked, original = odd_records_marked(directory, records_total)
        station = Station(path)
        station.hold(*SHAPE.record_range(held))
        out, status = os.path.join(directory, 'out'), os.path.join(directory, 'status')
        # Standard input stays the terminal: Wine's console, whose Ctrl-C it
        # hands to the program's handler.
        command = keeping_status([programs.wine, programs.exe], status, '>' + shlex.quote(out))
        with Pane('agenda-wine', directory, command, width=100, height=20) as pane:
            wait_until(lambda: all(SHAPE.record_at(read(path), n)[0:1] == b'*'
                                   for n in marked if n < held),
                       'agenda-purge.exe in a terminal marked the records before the held one')
            check(not os.path.exists(status), 'agenda-purge.exe ended while the record was held')
            pane.send('C-c')
            wait_until(lambda: os.path.exists(status), 'agenda-purge.exe ended after Ctrl-C')
        station.leave()
        code = status_of(status)
        lines = crlf_lines(read(out), 'agenda-purge.exe stdout after Ctrl-C')
        check(code == '255', 'agenda-purge.exe ended with %s after Ctrl-C' % code)
        check(lines.endswith(b'\n^C\n') and lines.count(b'\n') == 2,
              'agenda-purge.exe printed %r after Ctrl-C' % lines)
        after = read(path)
        for n in range(1, records_total + 1):
            flag = b'*' if n in marked and n < held else b' '
            check(SHAPE.record_at(after, n) == flag + SHAPE.record_at(original, n)[1:],
                  'record %d after Ctrl-C: %r' % (n, SHAPE.record_at(after, n)))
        print('Ctrl-C while waiting: exit %s, %r' % (code, lines), flush=True)


def one_table_at_once(programs):
    records_total, editors, rounds, held = 300, 4, 3, 150
    marked = {n for n in range(1, records_total + 1) if n % 3 == 0}
    records = [(b' ', MARK if n in marked else b'meeting', 0, b'subject %d' % n)
               for n in range(1, records_total + 1)]
    original = SHAPE.build(records)
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, 'agendas.dbf')
        write(path, original)

        # The Linux station holds record 150 (a marked one).
        station = Station(path)
        station.hold(*SHAPE.record_range(held))

        outputs = {}

        def output(name):
            outputs[name] = (open(os.path.join(directory, name + '.out'), 'wb+'),
                             open(os.path.join(directory, name + '.err'), 'wb+'))
            return outputs[name]

        out, err = output('exe')
        exe = programs.start(True, directory, out=out, err=err)

        def flags():
            data = read(path)
            return {n: SHAPE.record_at(data, n)[0:1] for n in range(1, records_total + 1)}

        # The .exe marks every record before the held one, then waits there.
        wait_until(lambda: all(flags()[n] == b'*' for n in marked if n < held),
                   'agenda-purge.exe marked the records before the held one')
        now = flags()
        check(exe.poll() is None, 'agenda-purge.exe ended while the record was held')
        check(all(now[n] == b' ' for n in range(held, records_total + 1)),
              'agenda-purge.exe marked a record at or after the held one')

        out, err = output('linux')
        linux = programs.start(False, directory, out=out, err=err)
        wait_until(lambda: blocked_waiter_at(path, SHAPE.offset_of(held)),
                   'the Linux purge waits for the held record')

        edit_processes = []
        for e in range(editors):
            script = os.path.join(directory, 'edits%d' % e)
            with open(script, 'w') as f:
                for _ in range(rounds):
                    for n in range(1, records_total + 1):
                        f.write('%d\tCNT+=1\n' % n)
            out, err = output('editor%d' % e)
            edit_processes.append(subprocess.Popen([programs.editor, path, script],
                                                   stdin=subprocess.DEVNULL, stdout=out,
                                                   stderr=err))

        station.leave()

        statuses = {'exe': exe.wait(timeout=PATIENCE), 'linux': linux.wait(timeout=PATIENCE)}
        for e, process in enumerate(edit_processes):
            statuses['editor%d' % e] = process.wait(timeout=PATIENCE)
        texts = {}
        for name, (out, err) in outputs.items():
            out.seek(0)
            err.seek(0)
            texts[name] = (out.read(), err.read())
        for name, status in statuses.items():
            check(status == 0, '%s ended with %s: %r' % (name, status, texts[name]))

        after = read(path)
        check(len(after) == len(original), 'the table changed its size')
        for n in range(1, records_total + 1):
            record = SHAPE.record_at(after, n)
            _, kind, _, subject = records[n - 1]
            expected = SHAPE.record(b'*' if n in marked else b' ', kind, editors * rounds, subject)
            if not check(record == expected, 'record %d: %r, not %r' % (n, record, expected)):
                break
        check(after[:SHAPE.header_length] == original[:SHAPE.header_length], 'the header changed')

        linux_lines = texts['linux'][0]
        exe_lines = crlf_lines(texts['exe'][0], 'agenda-purge.exe stdout')
        count_line = b'\n%d records deleted.\n' % len(marked)
        check(count_line in linux_lines, 'the Linux purge printed %r' % linux_lines)
        check(exe_lines == linux_lines, 'the two purges printed\n%r\n%r' % (linux_lines,
                                                                            exe_lines))
        print('one table: %d marks and %d edits present, both purges counted %d' %
              (len(marked), editors * rounds * records_total, len(marked)), flush=True)


def wait_limit_is_one_budget(programs):
    """The .exe's waits under --wait-limit add up to the limit, not more."""
    records_total = 14
    held_past = b'held by another program past the wait limit of %d s'

    def not_read(numbers, limit):
        return b'Not done: ' + b'; '.join(b'record %d not read (%s)' % (n, held_past % limit)
                                          for n in numbers) + b'.'
    cases = [
        ('one record', 2, SHAPE.record_range(5), not_read([5], 2)),
        ('the first record', 2, SHAPE.record_range(1), not_read([1], 2)),
        ('ten records', 1, (SHAPE.offset_of(3), 10 * SHAPE.record_length),
         not_read(range(3, 13), 1)),
        ('the record count', 1, (4, 4),
         b'Not done: the record count not read (%s).' % (held_past % 1)),
    ]
    with tempfile.TemporaryDirectory() as directory:
        # The .exe's own start, for the bound from above: a run on a table
        # that nobody holds.
        path, _, original = odd_records_marked(directory, records_total)
        started = time.monotonic()
        programs.run(True, directory, ['-n'])
        start_cost = time.monotonic() - started
        for name, limit, (offset, length), last in cases:
            write(path, original)
            station = Station(path)
            station.hold(offset, length)
            started = time.monotonic()
            status, out, err = programs.run(True, directory, ['--wait-limit=%d' % limit])
            took = time.monotonic() - started
            station.leave()
            lines = crlf_lines(out, name + ' stdout').splitlines()
            check(status == 1, '%s: exit %s' % (name, status))
            check(lines[-1:] == [last], '%s: the last line %r' % (name, lines[-1:]))
            check(err == b'', '%s: stderr %r' % (name, err))
            check(limit <= took <= limit + start_cost + 1.5,
                  '%s: took %.2f s under --wait-limit=%d (start %.2f s)' %
                  (name, took, limit, start_cost))
            print('wait limit %d, %s held: %.2f s' % (limit, name, took), flush=True)


def previews_share_a_slot(programs):
    """With 99 share slots held, two .exe previews share the last one."""
    records_total, held = 10, 5
    with tempfile.TemporaryDirectory() as directory:
        path, marked, original = odd_records_marked(directory, records_total)
        # A Linux station holds slots 0 to 98 and the record.
        station = Station(path)
        station.hold(SHARE_SLOT_OFFSET, SHARE_SLOTS - 1)
        station.hold(*SHAPE.record_range(held))
        listed_before = b' entry %d\n' % max(n for n in marked if n < held)

        previews = []
        for p in range(2):
            out = open(os.path.join(directory, 'preview%d.out' % p), 'wb+')
            err = open(os.path.join(directory, 'preview%d.err' % p), 'wb+')
            previews.append((programs.start(True, directory, ['--dry-run'], out=out, err=err),
                             out, err))

            def listed():
                out.seek(0)
                return listed_before in out.read().replace(b'\r\n', b'\n')
            # Each preview lists the records before the held one, then waits
            # there, its slot held: the second shares the first one's.
            wait_until(lambda: listed() or previews[-1][0].poll() is not None,
                       'preview %d listed the records before the held one' % p)
            check(previews[-1][0].poll() is None,
                  'preview %d ended while the record was held' % p)

        # A run takes no slot a preview holds: all 100 are taken.
        status, out, err = programs.run(True, directory)
        check(status == 1 and b'Error: 540' in err,
              'a run beside the previews: %s %r %r' % (status, out, err))

        station.let_go(*SHAPE.record_range(held))
        _, expected, _ = programs.run(False, directory, ['--dry-run'])
        station.leave()
        for p, (process, out, err) in enumerate(previews):
            status = process.wait(timeout=PATIENCE)
            out.seek(0)
            err.seek(0)
            text = crlf_lines(out.read(), 'preview %d stdout' % p)
            check(status == 0 and text == expected and err.read() == b'',
                  'preview %d ended with %s: %r, not %r' % (p, status, text, expected))
        check(read(path) == original, 'the previews changed the table')
        print('two previews in one slot: both listed %d records' % len(marked), flush=True)


def coff_symbols(path):
    """The COFF header's symbol table pointer and count of a PE file."""
    with open(path, 'rb') as f:
        data = f.read(4096)
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    check(data[pe:pe + 4] == b'PE\0\0', path + ' is no PE file')
    return struct.unpack_from('<II', data, pe + 4 + 8)


def installed_for_windows(programs, cmake, build_dir):
    """cmake --install: a stripped .exe that runs, and the Windows manual."""
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, '--install', build_dir, '--prefix', prefix], check=True,
                       stdout=subprocess.DEVNULL)
        exe = os.path.join(prefix, 'bin', 'agenda-purge.exe')
        built = os.path.getsize(programs.exe)
        size = os.path.getsize(exe)
        check(coff_symbols(programs.exe) != (0, 0), 'the built .exe has no symbols to strip')
        check(coff_symbols(exe) == (0, 0), 'the installed .exe keeps its symbol table')
        check(size < built // 2, 'the installed .exe has %d bytes, the built one %d' %
              (size, built))
        installed = Programs.__new__(Programs)
        installed.__dict__.update(programs.__dict__, exe=exe)
        with tempfile.TemporaryDirectory() as directory:
            help_run = installed.run(True, directory, ['--help'])
            check(help_run[0] == 0 and help_run[1].startswith(b'Usage: agenda-purge'),
                  'the installed .exe --help: %r' % (help_run,))
            # "/?" is --help on Windows, and -h on both systems.
            for argv in (['/?'], ['-h']):
                check(installed.run(True, directory, argv) == help_run,
                      '%s is not --help: %r' % (argv, installed.run(True, directory, argv)))
            check(programs.run(False, directory, ['/?'])[0] == 2, '/? is no usage error on Linux')
        with open(os.path.join(prefix, 'bin', 'agenda-purge.txt'), 'rb') as f:
            manual = crlf_lines(f.read(), 'agenda-purge.txt')
        for needed in (b'%ERRORLEVEL%', b'schtasks /create', b'attrib -r agendas.dbf', b'9009',
                       b'pushd \\\\server', b'/?'):
            check(needed in manual, 'the Windows manual does not say %r' % needed)
        for linux_only in (b'chmod', b'cron', b'TERM', b'/srv/', b'man page'):
            check(linux_only not in manual, 'the Windows manual says %r' % linux_only)
        print('installed: the .exe %d bytes (built %d), /? and -h as --help, the manual' %
              (size, built), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--exe', required=True)
    parser.add_argument('--linux-bin', required=True)
    parser.add_argument('--wine', required=True)
    parser.add_argument('--cmake', required=True)
    parser.add_argument('--build-dir', required=True, help='the windows build, to install')
    args = parser.parse_args()
    programs = Programs(args)
    for needed in (programs.linux, programs.editor):
        if not os.access(needed, os.X_OK):
            print('skipped: %s is missing; build the default preset first' % needed)
            return 77
    same_output_on_both_systems(programs)
    help_and_usage_where_they_differ(programs)
    output_into_the_table(programs)
    five_calls_a_mark(programs)
    if check(shutil.which('tmux') is not None, 'tmux is missing'):
        ctrl_c_while_waiting(programs)
    one_table_at_once(programs)
    wait_limit_is_one_budget(programs)
    previews_share_a_slot(programs)
    installed_for_windows(programs, args.cmake, args.build_dir)
    print('%d failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
