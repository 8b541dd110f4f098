#!/usr/bin/env python3
"""Every line the command can print is in its man page's OUTPUT section.

Three checks, each failing with what to do about it:

1. The texts of the source. Every string constant of the files that compose
   printed lines (SOURCES) is part of a line shape of the catalogue (LINES),
   or is listed in NOT_PRINTED with the reason why no OUTPUT entry is due.
   A line added to the code without a catalogue entry fails here.
2. The man page. Every shape of the catalogue, and every part of it, is in
   the OUTPUT section (up to the next .SH, its subsections included), a
   placeholder such as {n} matching the page's own italic name or any words.
   A shape whose page entry went, or whose words drifted, fails here.
3. The command. The built command, run as a user would in a few situations,
   prints only lines that match a shape of the catalogue, each situation the
   lines it is there for; and the example report line of the man page and of
   the Windows manual is the line the command prints, blank for blank.

To add a line the command prints: add a Line to the program's LINES (its
shape with {placeholders}, and the parts that vary in it), and write the line
into the OUTPUT section of the man page; a run that prints it belongs in the
program's situations. A string constant that never reaches the user as
printed text goes into NOT_PRINTED with its reason. A second program gets a
Program of its own in PROGRAMS.

Usage: output_lines_test.py --source-dir DIR --bin-dir DIR
"""

import argparse
import fcntl
import fnmatch
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile


class Line:
    """A line shape: name, the shape with {placeholders}, the parts that
    must also stand in OUTPUT (variants of a piece of the line), and where a
    run prints it. runtime, when given, is the regular expression a printed
    line must match in full instead of the shape's own."""

    def __init__(self, name, shape, parts=(), runtime=None):
        self.name = name
        self.shape = shape
        self.parts = tuple(parts)
        self.runtime = runtime

    def texts(self):
        return (self.shape,) + self.parts


class NotPrinted:
    """String constants that are no printed text of their own: those of a
    file (path relative to the source dir, a glob), optionally only within
    the declaration or function whose first line matches context, or only
    those matching value; with the reason."""

    def __init__(self, path, reason, context=None, value=None):
        self.path = path
        self.reason = reason
        self.context = re.compile(context) if context else None
        self.value = re.compile(value) if value else None

    def covers(self, path, context, value):
        if not fnmatch.fnmatch(path, self.path):
            return False
        if self.context and not self.context.search(context):
            return False
        return not self.value or self.value.fullmatch(value) is not None


class Program:
    def __init__(self, name, man_page, sources, lines, not_printed):
        self.name = name
        self.man_page = man_page
        self.sources = sources
        self.lines = lines
        self.not_printed = not_printed


# One record entry of the closing line, for the run's check of it.
NOT_DONE_PARTS = (
    'record {n} not read ({message})',
    'record {n} not read (held by another program past the wait limit of {s} s)',
    'record {n} not marked ({message})',
    'record {n} not marked (held by another program past the wait limit of {s} s)',
    'record {n} not marked, but the mark may be on disk ({message})',
    'record {n} not written back ({message})',
    'record {n} marked, but its lock not given back ({message})',
    'record {n} changed by another program and left, but its lock not given back ({message})',
    'and {n} more',
    'records {a} to {b} not read ({message})',
    'record {n} lies beyond the end of the file',
    'records {a} to {b} lie beyond the end of the file',
    'the record count not read again ({message})',
    'record {n} left (its flag byte is the end-of-file mark 1Ah)',
)


def shape_regex(shape):
    """The regular expression of a printed line of shape."""
    pieces = re.split(r'\{[^}]+\}', shape)
    return '.+?'.join(re.sub(r'\\ (\\ )*', ' +', re.escape(p)) for p in pieces)


def not_done_regex(parts=NOT_DONE_PARTS):
    part = '(?:%s)' % '|'.join(shape_regex(p) for p in parts)
    return 'Not done: %s(?:; %s)*\\.' % (part, part)


LOCK_PLACE_END = ': stations on other machines would not be kept out. '

def lock_place_lines(program):
    """The lines about where the table's locks are kept, each naming
    program, the command that runs, where it says what to run where."""
    run = 'Run %s ' % program
    return [
        Line('locks stay here',
             '{FILE} lies on {fs}, which keeps byte-range locks on this machine' +
             LOCK_PLACE_END + run + 'on the server that holds the table, or reach the table '
             'through a kernel SMB or NFS mount that sends byte-range locks. The table was not '
             'touched.', parts=('a file system',)),
        Line('locks stay here by an option',
             '{FILE} lies on a {fs} mount with {option}, which keeps byte-range locks on this '
             'machine' + LOCK_PLACE_END + run + 'on the server that holds the table, or mount '
             'the share without {option}. The table was not touched.'),
        Line('locks may stay here',
             '{FILE} lies on {fs}, whose byte-range locks may stay on this machine' +
             LOCK_PLACE_END + run + 'on the server that holds the table, or through a kernel '
             'SMB or NFS mount; if no other machine uses the table, set '
             'AGENDA_PURGE_LOCAL_LOCKS=1 to run it here. The table was not touched.'),
        Line('preview where locks stay here',
             '{FILE} lies on {fs}, {keeps}: this preview keeps no station on another machine '
             'out, and lists records as it reads them, whatever such a station is changing.'),
        Line('local locks allowed',
             'AGENDA_PURGE_LOCAL_LOCKS=1: the run goes on although {FILE} lies on {fs}, '
             '{keeps}; no station on another machine may use the table now.'),
        Line('locks stay on the mount',
             '{FILE} lies on {fs}, which keeps byte-range locks on the mount, not on the files '
             'under it: programs using the directories under it, on this machine or others, '
             'would not be kept out. ' + run + 'in the directory the table really lies in, '
             'where the other programs reach it, not through this mount; if every program uses '
             'the table through this mount, set AGENDA_PURGE_LOCAL_LOCKS=1 to run it here. The '
             'table was not touched.'),
        Line('preview where locks stay on the mount',
             '{FILE} lies on {fs}, {keeps}: this preview keeps no program using the directories '
             'under it out, and lists records as it reads them, whatever such a program is '
             'changing.'),
        Line('local locks allowed on the mount',
             'AGENDA_PURGE_LOCAL_LOCKS=1: the run goes on although {FILE} lies on {fs}, '
             '{keeps}; no program may use the table but through this mount now.'),
    ]


def process_lines(program):
    """The lines of the process around a run, the same for every program but
    for its name: its standard streams, Ctrl-C, a run-time error stop, the
    waits."""
    return [
        Line('output into the table',
             program + ': standard output goes into AGENDAS.DBF, the table itself; nothing '
             'was written there, and nothing was done.',
             runtime=re.escape(program) + r': standard (?:output|error) goes into '
             r'AGENDAS\.DB[FT], the table(?: itself|\'s memo file); nothing was written there, '
             r'and nothing was done\.'),
        Line('error into the memo file',
             program + ': standard error goes into AGENDAS.DBT, the table\'s memo file; '
             'nothing was written there, and nothing was done.'),
        Line('output lost', program + ': write error on standard output: {reason}'),
        Line('error lost', program + ': write error on standard error: {reason}'),
        Line('output closed', program + ': standard output was closed: its lines went nowhere'),
        Line('error closed', program + ': standard error was closed: its lines went nowhere'),
        Line('break', '^C'),
        Line('runtime error stop', 'Runtime error {code} at {segment}:{offset}.'),
        Line('wait line', 'Ctrl-C ends waiting at record {n}: another program holds it.',
             parts=('at the record count', 'at the memo file', 'at a lock', 'at AGENDAS.DBF')),
        # The time as it is: under a second in ms, whole seconds, tenths.
        Line('long wait',
             program + ': waiting at record {n} for {s} s now: another program holds it.',
             parts=('for 300 ms now', 'for 60 s now', 'for 61.5 s now'),
             runtime=re.escape(program) + r': waiting at (?:record \d+|the record count|'
             r'the memo file|a lock|AGENDAS\.DB[FT]) for \d+(?: ms|(?:\.\d)? s) now: another '
             r'program holds it\.'),
    ]


def option_error_lines(program):
    """The usage errors of the options both programs take, by program's
    name."""
    return [
        Line('unknown argument', program + ": unknown argument '{arg}'"),
        Line('option not alone', program + ': {option} takes no other argument'),
        Line('preview twice', program + ": the preview asked for twice: '{arg}'"),
        Line('wait limit twice', program + ': --wait-limit given twice'),
        Line('wait limit no number',
             program + ": --wait-limit takes a number of seconds (0 to 999999999): '{arg}'"),
        Line('wait limit without =',
             program + ": --wait-limit takes its seconds after '=': --wait-limit=SECONDS"),
        Line('wait limit variable no number',
             program + ': AGENDA_PURGE_WAIT_LIMIT is not a number of seconds (0 to 999999999): '
             "'{value}'"),
    ]


def open_lines(program):
    """The lines of the table's open, the same for every program on it."""
    return [
        Line('not found', 'AGENDAS.DBF not found.'),
        Line('names clash', 'AGENDAS.DBF matches more than one file: {names}; none was touched.'),
        *lock_place_lines(program),
        Line('record count held',
             'Not done: the record count not read (held by another program past the wait limit '
             'of {s} s).'),
        Line('table held',
             'Not done: the table not opened (held by another program past the wait limit of '
             '{s} s).'),
        Line('not enough memory', 'Not enough memory'),
        Line('no memory for the error object', 'Memory Allocation Error Opening Error Object...'),
        Line('report', '{message} Error: {code} Process: {process} DBF: agendas',
             parts=('Record: {n}',),
             runtime=r'.+? Error: +-?\d+ Process: \S+ +DBF: agendas(?: Record: \d+)?'),
    ]


PURGE_LINES = [
    Line('banner', 'agenda-purge {version}  {rights notice}'),
    *open_lines('agenda-purge'),
    Line('preview record', '{n} {flag} {fields}', runtime=r' *\d+ [ *].*'),
    Line('preview count', '{n} records would be deleted; none was marked.'),
    Line('count', '{n} records deleted.'),
    Line('replaced during the run',
         'AGENDAS.DBF was replaced or removed during the run: what it marked ({n} records) went '
         'to the file it had open, not to AGENDAS.DBF.'),
    Line('replaced during the preview',
         'AGENDAS.DBF was replaced or removed during the preview: the {n} records listed are '
         'those of the file it had open.'),
    Line('pack note for one', 'This record will be removed with the next pack operation.'),
    Line('pack note for more', 'These records will be removed with the next pack operation.'),
    Line('not done', 'Not done: {entries}.', parts=NOT_DONE_PARTS, runtime=not_done_regex()),
    *process_lines('agenda-purge'),
    Line('usage', 'Usage: agenda-purge [-n | --dry-run] [--wait-limit=SECONDS] [--]'),
    Line('usage, second line', '       agenda-purge -h | --help | --version'),
    Line('argument after --', "agenda-purge: takes no argument: '{arg}'"),
    *option_error_lines('agenda-purge'),
    Line('progress line', '{done} of {total} records, {marks} marked, {rate} records/s',
         parts=('{done} of {total} records, {found} found, {rate} records/s',)),
]

# The entries of the closing line that only agenda-recall writes, as the
# words after the record's number.
RECALL_ONLY_ENTRIES = (r' not deleted| out of range| not recalled \(| recalled, but its lock not '
                       r'given back \(| not recalled, but the recall may be on disk \(')

PURGE_NOT_PRINTED = [
    NotPrinted('src/errors/error_text.cc',
               "the messages of the codes: a report's {message} and the closing line's; those "
               'a user meets are under "Error reports"'),
    NotPrinted('src/purge/command_line.cc', '--help prints this text (OPTIONS: --help)',
               context=r'HelpText\('),
    NotPrinted('src/purge/command_line.cc',
               "the .exe's second usage line, naming /?: the Windows manual's (agenda-purge.txt)",
               value=r' *agenda-purge -h \| --help \| /\? \| --version'),
    NotPrinted('src/purge/*.rc.in',
               "the .exe's version resource, shown in the file's properties, never printed"),
    NotPrinted('src/purge/command_line.cc',
               "the banner's {rights notice}, also --version's second line; OUTPUT quotes the "
               'banner whole', context=r'\bkRightsNotice\b'),
    NotPrinted('src/purge/command_line.cc',
               "escapes of an argument's invisible characters, inside a usage error's quoted "
               '{arg} (OPTIONS lists them)', context=r'\bEscapedForTerminal\('),
    NotPrinted('src/purge/version.h.in', "the banner's {version}"),
    NotPrinted('src/purge/purge_run.h', 'the names of the files the command opens',
               value=r'agendas\.db[ft]'),
    NotPrinted('src/purge/purge_mark.h', 'the mark the command looks for, not a line'),
    NotPrinted('src/purge/*.h', 'the name of an environment variable the command reads',
               value=r'AGENDA_PURGE_(?:PROGRESS_DELAY_MS|WAIT_NOTICE_MS)'),
    NotPrinted('src/screen/*', 'terminfo capabilities and TERM values the screen asks for',
               value=r'clear|smcup|rmcup|el|cuu1|TERM|dumb'),
    NotPrinted('src/screen/journal_stream.h',
               'the environment variable by which systemd names the journal',
               value='JOURNAL_STREAM'),
    NotPrinted('src/screen/terminal_message_box.h',
               'the frame of the error box: its title and its button, drawn, not printed',
               value=r' Error |\[ OK \]'),
    NotPrinted('src/screen/win32_message_box.cc', 'the frame of the error box, drawn',
               context=r'\bDraw\('),
    NotPrinted('src/purge/walk_failures.cc', "agenda-recall's", context=r'\bDescribe\(',
               value=RECALL_ONLY_ENTRIES),
]

# One record entry of agenda-recall's closing line.
RECALL_NOT_DONE_PARTS = (
    'record {n} not deleted',
    'record {n} out of range',
    'record {n} not recalled ({message})',
    'record {n} not recalled (held by another program past the wait limit of {s} s)',
    'record {n} recalled, but its lock not given back ({message})',
    'record {n} not recalled, but the recall may be on disk ({message})',
    'record {n} not read ({message})',
    'record {n} not read (held by another program past the wait limit of {s} s)',
    'record {n} lies beyond the end of the file',
    'and {n} more',
)

RECALL_LINES = [
    Line('banner', 'agenda-recall {version}  {rights notice}'),
    *open_lines('agenda-recall'),
    Line('record line', '{n} {flag} {fields}', runtime=r' *\d+ [ *].*'),
    Line('preview count', '{n} records would be recalled; none was changed.'),
    Line('count', '{n} records recalled.'),
    Line('replaced during the recall',
         'AGENDAS.DBF was replaced or removed during the recall: what it recalled ({n} records) '
         'went to the file it had open, not to AGENDAS.DBF.'),
    Line('replaced during the preview',
         'AGENDAS.DBF was replaced or removed during the preview: the {n} records listed are '
         'those of the file it had open.'),
    Line('not done', 'Not done: {entries}.', parts=RECALL_NOT_DONE_PARTS,
         runtime=not_done_regex(RECALL_NOT_DONE_PARTS)),
    *process_lines('agenda-recall'),
    Line('usage',
         'Usage: agenda-recall [-n | --dry-run] [--wait-limit=SECONDS] [--] RECORD...'),
    Line('usage, second line', '       agenda-recall -h | --help | --version'),
    *option_error_lines('agenda-recall'),
    Line('no record', 'agenda-recall: no record given'),
    Line('record 0', "agenda-recall: records count from 1: '{arg}'"),
    Line('record too large', "agenda-recall: a record number is at most 2147483647: '{arg}'"),
    Line('no record number', "agenda-recall: not a record number or a range A-B: '{arg}'"),
    Line('range backwards',
         "agenda-recall: a range runs upwards, A-B with A at most B: '{arg}'"),
]

RECALL_NOT_PRINTED = [
    NotPrinted('src/errors/error_text.cc',
               "the messages of the codes: a report's {message} and the closing line's"),
    NotPrinted('src/recall/recall_command_line.cc', '--help prints this text (OPTIONS: --help)',
               context=r'\bRecallHelpText\('),
    NotPrinted('src/purge/command_line.cc', "agenda-purge's --help, its usage lines",
               context=r'HelpText\(|\bkUsageLine\b'),
    NotPrinted('src/purge/command_line.cc', "agenda-purge's: agenda-recall takes arguments",
               value='takes no argument: '),
    NotPrinted('src/purge/command_line.cc',
               "the banner's {rights notice}, also --version's second line; OUTPUT quotes the "
               'banner whole', context=r'\bkRightsNotice\b'),
    NotPrinted('src/purge/command_line.cc',
               "escapes of an argument's invisible characters, inside a usage error's quoted "
               '{arg}', context=r'\bEscapedForTerminal\('),
    NotPrinted('src/purge/command_line.h', "agenda-purge's name", value='agenda-purge'),
    NotPrinted('src/purge/version.h.in', "the banner's {version}"),
    NotPrinted('src/purge/purge_run.h', 'the names of the files the command opens',
               value=r'agendas\.db[ft]'),
    NotPrinted('src/purge/*.h', 'the name of an environment variable the command reads',
               value=r'AGENDA_PURGE_(?:PROGRESS_DELAY_MS|WAIT_NOTICE_MS)'),
    NotPrinted('src/purge/walk_failures.cc', "agenda-purge's", context=r'\bDescribe\(',
               value=r' not marked \(| not written back \(| marked, but its lock not given back '
               r'\(| changed by another program and left, but its lock not given back \(| not '
               r'marked, but the mark may be on disk \(| left \(its flag byte is the end-of-file '
               r'mark 1Ah\)'),
    NotPrinted('src/purge/walk_failures.cc', "agenda-purge's: a recall reads no count again",
               context=r'\bSummaryLine\(', value='the record count not read again \\('),
    NotPrinted('src/screen/*', 'terminfo capabilities and TERM values the screen asks for',
               value=r'clear|smcup|rmcup|el|cuu1|TERM|dumb'),
    NotPrinted('src/screen/journal_stream.h',
               'the environment variable by which systemd names the journal',
               value='JOURNAL_STREAM'),
    NotPrinted('src/screen/terminal_message_box.h',
               'the frame of the error box: its title and its button, drawn, not printed',
               value=r' Error |\[ OK \]'),
    NotPrinted('src/screen/win32_message_box.cc', 'the frame of the error box, drawn',
               context=r'\bDraw\('),
]

# The purge's files that agenda-recall prints through: the open, the
# process around a run, the closing line, a record's line.
RECALL_SHARED_SOURCES = [
    'src/purge/%s' % name for name in (
        'agenda_open.cc', 'agenda_open.h', 'command_line.cc', 'command_line.h',
        'command_process.cc', 'command_process.h', 'exit_status.h', 'lock_place_check.cc',
        'lock_place_check.h', 'lock_wait_notice.cc', 'lock_wait_notice.h', 'lost_output.cc',
        'lost_output.h', 'preview_line.cc', 'preview_line.h', 'purge_run.h',
        'runtime_error_stop.cc', 'runtime_error_stop.h', 'table_identity.cc', 'table_identity.h',
        'walk_failures.cc', 'walk_failures.h', 'version.h.in')]

PROGRAMS = [
    Program('agenda-purge', 'docs/agenda-purge.1',
            ['src/purge/*.cc', 'src/purge/*.h', 'src/purge/*.in', 'src/errors/*.cc',
             'src/errors/*.h', 'src/screen/*.cc', 'src/screen/*.h',
             'src/platform/runtime_error.cc'],
            PURGE_LINES, PURGE_NOT_PRINTED),
    Program('agenda-recall', 'docs/agenda-recall.1',
            ['src/recall/*.cc', 'src/recall/*.h'] + RECALL_SHARED_SOURCES +
            ['src/errors/*.cc', 'src/errors/*.h', 'src/screen/*.cc', 'src/screen/*.h',
             'src/platform/runtime_error.cc'],
            RECALL_LINES, RECALL_NOT_PRINTED),
]

failures = []


def fail(text):
    failures.append(text)
    print('FAIL: ' + text, flush=True)


# --- the source's string constants -------------------------------------------

LITERAL = re.compile(r'(?<![A-Za-z0-9_])(?:u8|L|u|U)?"((?:[^"\\\n]|\\.)*)"')
PRINTF_FORMAT = re.compile(r'%[-0 #+]*\d*(?:l|ll|z|h)?[duxXsc]')


def c_unescaped(text):
    return re.sub(r'\\(x[0-9A-Fa-f]+|[0-7]{1,3}|.)', lambda m: {
        'n': '\n', 't': '\t', 'r': '\r', 'a': '\a', 'b': '\b', 'f': '\f', 'v': '\v',
        'e': '\x1b'}.get(m.group(1), '\x00' if m.group(1)[0] in 'x01234567' else m.group(1)),
        text)


def source_literals(path):
    """(line number, context, value) of every string literal of the file: the
    context is the first line of the declaration or function it stands in
    (the last line before it that starts in the first column)."""
    context = ''
    found = []
    for number, line in enumerate(open(path, encoding='utf-8'), 1):
        line = line.rstrip('\n')
        stripped = line.lstrip()
        if stripped.startswith('//') or stripped.startswith('#include'):
            continue
        if line and not line[0].isspace() and line[0] not in '}/#' and \
                not line.startswith('namespace'):
            context = line
        for match in LITERAL.finditer(line):
            before = line[:match.start()]
            if ('//' in before and before.count('"') % 2 == 0) or before.endswith('extern '):
                continue
            found.append((number, context, c_unescaped(match.group(1))))
    return found


def collapsed(text):
    return ' '.join(text.split())


def check_sources(source_dir, program):
    catalogue = [collapsed(text) for line in program.lines for text in line.texts()]
    paths = sorted({os.path.relpath(p, source_dir)
                    for pattern in program.sources
                    for p in glob.glob(os.path.join(source_dir, pattern))
                    if not re.search(r'_test\.(cc|h)$', p)})
    checked = 0
    for path in paths:
        for number, context, value in source_literals(os.path.join(source_dir, path)):
            if any(n.covers(path, context, value) for n in program.not_printed):
                continue
            for piece in PRINTF_FORMAT.split(value):
                for part in piece.split('\n'):
                    part = collapsed(part)
                    if not re.search(r'[A-Za-z]', part):
                        continue  # blanks and punctuation: no words to document
                    checked += 1
                    if not any(part in text for text in catalogue):
                        fail('%s:%d: %r is in no line shape of %s: add the line to LINES in %s '
                             'and to the OUTPUT section of %s, or to NOT_PRINTED with the '
                             'reason' % (path, number, part, program.name,
                                         os.path.basename(__file__), program.man_page))
    print('%s: %d texts of %d source files checked against %d line shapes' %
          (program.name, checked, len(paths), len(program.lines)), flush=True)


# --- the man page ------------------------------------------------------------

def roff_arguments(text):
    """The arguments of a macro line, as roff splits them."""
    arguments = []
    i = 0
    while i < len(text):
        if text[i] == ' ':
            i += 1
            continue
        if text[i] == '"':
            i += 1
            argument = ''
            while i < len(text):
                if text[i] == '"':
                    if text[i + 1:i + 2] == '"':
                        argument += '"'
                        i += 2
                        continue
                    i += 1
                    break
                argument += text[i]
                i += 1
        else:
            end = text.find(' ', i)
            end = len(text) if end < 0 else end
            argument = text[i:end]
            i = end
        arguments.append(argument)
    return arguments


def roff_unescaped(text):
    text = re.sub(r'\\f[BIRP]|\\f\(..|\\&|\\c', '', text)
    replacements = {r'\(lq': '"', r'\(rq': '"', r'\(em': '-', r'\-': '-', r'\e': '\\',
                    r'\ ': ' ', r'\(aq': "'"}
    for escape, plain in replacements.items():
        text = text.replace(escape, plain)
    return text


def man_section(path, name):
    """The plain text of section name (to the next .SH), and the lines of
    its no-fill blocks as they stand."""
    lines = open(path, encoding='utf-8').read().split('\n')
    start = next(i for i, line in enumerate(lines) if re.fullmatch(r'\.SH "?%s"?' % name, line))
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith('.SH')),
               len(lines))
    words = []
    literal = []
    no_fill = False
    for line in lines[start + 1:end]:
        if line.startswith('.\\"'):
            continue
        if line.startswith('.'):
            macro, _, rest = line[1:].partition(' ')
            arguments = roff_arguments(rest)
            if macro in ('B', 'I', 'SM', 'SB'):
                words.append(' '.join(arguments))
            elif macro in ('BI', 'IB', 'BR', 'RB', 'IR', 'RI'):
                words.append(''.join(arguments))
            else:
                no_fill = {'nf': True, 'fi': False}.get(macro, no_fill)
                words.append('\n')
            continue
        if no_fill:
            literal.append(roff_unescaped(line))
        words.append(line)
    return collapsed(roff_unescaped(' '.join(words))), literal


def man_regex(shape):
    """A shape as it may stand in the page: a placeholder is the page's own
    name for it, or a few words."""
    pieces = re.split(r'\{[^}]+\}', collapsed(shape))
    return '.{1,40}?'.join(re.escape(p) for p in pieces)


def check_man_page(source_dir, program):
    text, _ = man_section(os.path.join(source_dir, program.man_page), 'OUTPUT')
    found = 0
    for line in program.lines:
        for shape in line.texts():
            if re.search(man_regex(shape), text):
                found += 1
            else:
                fail('%s: the OUTPUT section of %s lacks the line %r (%s)' %
                     (program.name, program.man_page, shape, line.name))
    print('%s: %d shapes and parts found in OUTPUT' % (program.name, found), flush=True)


# --- the command itself ------------------------------------------------------

class Table:
    """The sample table's header facts: where record n's bytes lie."""

    def __init__(self, path):
        header = open(path, 'rb').read(12)
        self.header_length, self.record_length = struct.unpack('<HH', header[8:12])

    def record_start(self, n):
        return self.header_length + (n - 1) * self.record_length


def run(exe, directory, arguments=(), env=None, stdout=None, stderr=None):
    """The exit code and the printed lines of (stream, line) of a run; a
    stream given as a file goes there and is not read."""
    environment = {k: v for k, v in os.environ.items()
                   if not k.startswith('AGENDA_PURGE_') and k != 'TERM'}
    environment.update(env or {})
    result = subprocess.run([exe] + list(arguments), cwd=directory, env=environment,
                            stdin=subprocess.DEVNULL,
                            stdout=stdout or subprocess.PIPE, stderr=stderr or subprocess.PIPE,
                            timeout=60)
    printed = []
    for stream, data in (('out', result.stdout), ('err', result.stderr)):
        for line in (data or b'').decode('utf-8', 'replace').split('\n'):
            if line:
                printed.append((stream, line.rstrip()))
    return result.returncode, printed


class Lease:
    """A read lease this process holds on path, as Samba takes one for a
    client's oplock: an open for writing waits while the kernel asks for it
    back, and this process, told by SIGIO, does not give it."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.previous = signal.signal(signal.SIGIO, signal.SIG_IGN)
        self.fd = os.open(self.path, os.O_RDONLY)
        fcntl.fcntl(self.fd, getattr(fcntl, 'F_SETLEASE', 1024), fcntl.F_RDLCK)
        return self

    def __exit__(self, *_):
        os.close(self.fd)
        signal.signal(signal.SIGIO, self.previous)


def fresh_table(source_dir, scratch, name, version=None, deleted=()):
    """A directory named name under scratch holding a copy of the sample
    table, with its version byte and the records deleted given."""
    directory = os.path.join(scratch, name)
    os.mkdir(directory)
    table = os.path.join(directory, 'agendas.dbf')
    shutil.copyfile(os.path.join(source_dir, 'examples', 'agendas.dbf'), table)
    layout = Table(table)
    with open(table, 'r+b') as f:
        if version is not None:
            f.write(bytes([version]))
        for n in deleted:
            f.seek(layout.record_start(n))
            f.write(b'*')
    return directory


def purge_situations(exe, source_dir, scratch):
    """(situation, exit code, printed lines, names of the lines it must show)."""
    sample = os.path.join(source_dir, 'examples', 'agendas.dbf')

    def fresh(name, version=None):
        directory = os.path.join(scratch, name)
        os.mkdir(directory)
        table = os.path.join(directory, 'agendas.dbf')
        shutil.copyfile(sample, table)
        if version is not None:
            with open(table, 'r+b') as f:
                f.write(bytes([version]))
        return directory

    empty = os.path.join(scratch, 'empty')
    os.mkdir(empty)
    yield ('no table',) + run(exe, empty) + (['banner', 'not found'],)
    directory = fresh('preview')
    yield ('preview',) + run(exe, directory, ['-n']) + (
        ['banner', 'preview record', 'preview count'],)
    yield ('run',) + run(exe, directory) + (['banner', 'count', 'pack note for more'],)
    directory = fresh('clash')
    shutil.copyfile(os.path.join(directory, 'agendas.dbf'), os.path.join(directory,
                                                                         'AGENDAS.DBF'))
    yield ('names that clash',) + run(exe, directory) + (['banner', 'names clash'],)
    directory = fresh('memo', version=0x83)
    yield ('memo file missing',) + run(exe, directory) + (['banner', 'report'],)
    directory = fresh('into')
    with open(os.path.join(directory, 'agendas.dbf'), 'ab') as table:
        yield ('output into the table',) + run(exe, directory, stdout=table) + (
            ['output into the table'],)
    open(os.path.join(directory, 'agendas.dbt'), 'wb').close()
    with open(os.path.join(directory, 'agendas.dbt'), 'ab') as memo:
        yield ('error into the memo file',) + run(exe, directory, stderr=memo) + (
            ['error into the memo file'],)
    with open('/dev/full', 'wb') as full:
        yield ('output on a full disk',) + run(exe, fresh('full'), stdout=full) + (
            ['output lost'],)
    for arguments, env, name in (
            (['x'], {}, 'unknown argument'),
            (['--', 'x'], {}, 'argument after --'),
            (['--help', '-n'], {}, 'option not alone'),
            (['-n', '--dry-run'], {}, 'preview twice'),
            (['--wait-limit=1', '--wait-limit=2'], {}, 'wait limit twice'),
            (['--wait-limit=soon'], {}, 'wait limit no number'),
            (['--wait-limit'], {}, 'wait limit without ='),
            ([], {'AGENDA_PURGE_WAIT_LIMIT': 'soon'}, 'wait limit variable no number')):
        yield ('usage error: %s' % name,) + run(exe, empty, arguments, env) + (
            [name, 'usage', 'usage, second line'],)
    # Another program holds a record, and then the record count, past the
    # limit: its lock is this process's own (classic POSIX locks meet the
    # command's OFD locks).
    directory = fresh('held')
    path = os.path.join(directory, 'agendas.dbf')
    layout = Table(path)
    with open(path, 'r+b') as station:
        fcntl.lockf(station, fcntl.LOCK_EX | fcntl.LOCK_NB, layout.record_length,
                    layout.record_start(2))
        yield ('record held',) + run(exe, directory, ['--wait-limit=0']) + (
            ['banner', 'count', 'not done'],)
        yield ('record held, a wait told',) + run(
            exe, directory, ['--wait-limit=1'], {'AGENDA_PURGE_WAIT_NOTICE_MS': '100'}) + (
            ['banner', 'long wait', 'not done'],)
    with open(path, 'r+b') as station:
        fcntl.lockf(station, fcntl.LOCK_EX | fcntl.LOCK_NB, 4, 4)
        yield ('record count held',) + run(exe, directory, ['--wait-limit=0']) + (
            ['banner', 'record count held'],)
    with Lease(path):
        yield ('table held at its open',) + run(
            exe, directory, ['--wait-limit=1'], {'AGENDA_PURGE_WAIT_NOTICE_MS': '300'}) + (
            ['banner', 'long wait', 'table held'],)


def recall_situations(exe, source_dir, scratch):
    """(situation, exit code, printed lines, names of the lines it must show)."""
    # The sample table holds 6 records; 2 and 4 deleted.
    def fresh(name, version=None):
        return fresh_table(source_dir, scratch, name, version, deleted=(2, 4))

    empty = os.path.join(scratch, 'empty')
    os.mkdir(empty)
    yield ('no table',) + run(exe, empty, ['2']) + (['banner', 'not found'],)
    directory = fresh('preview')
    yield ('preview',) + run(exe, directory, ['-n', '2-4', '99']) + (
        ['banner', 'record line', 'preview count', 'not done'],)
    yield ('recall, not deleted, out of range',) + run(exe, directory, ['3', '2', '99']) + (
        ['banner', 'record line', 'count', 'not done'],)
    yield ('recall',) + run(exe, directory, ['4']) + (['banner', 'record line', 'count'],)
    directory = fresh('clash')
    shutil.copyfile(os.path.join(directory, 'agendas.dbf'), os.path.join(directory,
                                                                         'AGENDAS.DBF'))
    yield ('names that clash',) + run(exe, directory, ['2']) + (['banner', 'names clash'],)
    directory = fresh('memo', version=0x83)
    yield ('memo file missing',) + run(exe, directory, ['2']) + (['banner', 'report'],)
    directory = fresh('into')
    with open(os.path.join(directory, 'agendas.dbf'), 'ab') as table:
        yield ('output into the table',) + run(exe, directory, ['2'], stdout=table) + (
            ['output into the table'],)
    open(os.path.join(directory, 'agendas.dbt'), 'wb').close()
    with open(os.path.join(directory, 'agendas.dbt'), 'ab') as memo:
        yield ('error into the memo file',) + run(exe, directory, ['2'], stderr=memo) + (
            ['error into the memo file'],)
    with open('/dev/full', 'wb') as full:
        yield ('output on a full disk',) + run(exe, fresh('full'), ['2'], stdout=full) + (
            ['output lost'],)
    for arguments, env, name in (
            (['-x'], {}, 'unknown argument'),
            (['--help', '2'], {}, 'option not alone'),
            (['-n', '--dry-run', '2'], {}, 'preview twice'),
            (['--wait-limit=1', '--wait-limit=2', '2'], {}, 'wait limit twice'),
            (['--wait-limit=soon', '2'], {}, 'wait limit no number'),
            (['--wait-limit', '2'], {}, 'wait limit without ='),
            (['2'], {'AGENDA_PURGE_WAIT_LIMIT': 'soon'}, 'wait limit variable no number'),
            ([], {}, 'no record'),
            (['0'], {}, 'record 0'),
            (['2147483648'], {}, 'record too large'),
            (['4x'], {}, 'no record number'),
            (['5-3'], {}, 'range backwards')):
        yield ('usage error: %s' % name,) + run(exe, empty, arguments, env) + (
            [name, 'usage', 'usage, second line'],)
    # Another program holds a record, the record count, the table itself
    # past the limit: its lock is this process's own (classic POSIX locks
    # meet the command's OFD locks).
    directory = fresh('held')
    path = os.path.join(directory, 'agendas.dbf')
    layout = Table(path)
    with open(path, 'r+b') as station:
        fcntl.lockf(station, fcntl.LOCK_EX | fcntl.LOCK_NB, layout.record_length,
                    layout.record_start(2))
        yield ('record held',) + run(exe, directory, ['--wait-limit=0', '2', '4']) + (
            ['banner', 'record line', 'count', 'not done'],)
        yield ('record held, a preview',) + run(exe, directory, ['-n', '--wait-limit=0', '2']) + (
            ['banner', 'preview count', 'not done'],)
        yield ('record held, a wait told',) + run(
            exe, directory, ['--wait-limit=2', '2'], {'AGENDA_PURGE_WAIT_NOTICE_MS': '1500'}) + (
            ['banner', 'long wait', 'count', 'not done'],)
    with open(path, 'r+b') as station:
        fcntl.lockf(station, fcntl.LOCK_EX | fcntl.LOCK_NB, 4, 4)
        yield ('record count held',) + run(exe, directory, ['--wait-limit=0', '2']) + (
            ['banner', 'record count held'],)
    with Lease(path):
        yield ('table held at its open',) + run(
            exe, directory, ['--wait-limit=1', '2'], {'AGENDA_PURGE_WAIT_NOTICE_MS': '300'}) + (
            ['banner', 'long wait', 'table held'],)


def runtime_regex(line):
    return re.compile(line.runtime or shape_regex(line.shape))


def check_command(source_dir, bin_dir, program, situations):
    exe = os.path.abspath(os.path.join(bin_dir, program.name))
    if not os.access(exe, os.X_OK):
        fail('%s: no built command at %s' % (program.name, exe))
        return
    shapes = [(line.name, runtime_regex(line)) for line in program.lines]
    report = None
    with tempfile.TemporaryDirectory() as scratch:
        for situation, code, printed, wanted in situations(exe, source_dir, scratch):
            shown = set()
            for stream, text in printed:
                names = [name for name, regex in shapes if regex.fullmatch(text)]
                if not names:
                    fail('%s, %s: the line %r on standard %s matches no line shape: add it to '
                         'LINES and to the OUTPUT section of %s' %
                         (program.name, situation, text,
                          'output' if stream == 'out' else 'error', program.man_page))
                shown.update(names)
                if 'report' in names and report is None:
                    report = text
            for name in wanted:
                if name not in shown:
                    fail('%s, %s (exit %d): no %r line among %r' %
                         (program.name, situation, code, name, printed))
            print('%s, %s: exit %d, %d lines' % (program.name, situation, code, len(printed)),
                  flush=True)
    if report is None:
        return
    # A search in a log for the manuals' example finds the line itself.
    _, literal = man_section(os.path.join(source_dir, program.man_page), 'OUTPUT')
    if report not in [line.rstrip() for line in literal]:
        fail('%s: the example report in OUTPUT is not the line the command prints, %r' %
             (program.man_page, report))
    windows_manual = os.path.join(source_dir, 'docs', program.name + '.txt')
    if os.path.exists(windows_manual):
        examples = [line.strip() for line in open(windows_manual, encoding='utf-8')
                    if ' Error: ' in line and 'DBF: ' in line]
        if report not in examples:
            fail('%s: the example report is not the line the command prints, %r (it has %r)' %
                 (windows_manual, report, examples))


SITUATIONS = {'agenda-purge': purge_situations, 'agenda-recall': recall_situations}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source-dir', required=True)
    parser.add_argument('--bin-dir', required=True)
    args = parser.parse_args()
    for program in PROGRAMS:
        check_sources(args.source_dir, program)
        check_man_page(args.source_dir, program)
        if program.name in SITUATIONS:
            check_command(args.source_dir, args.bin_dir, program, SITUATIONS[program.name])
    if failures:
        print('%d failures' % len(failures))
        return 1
    print('every line is in OUTPUT')
    return 0


if __name__ == '__main__':
    sys.exit(main())
