#!/usr/bin/python3
"""The other side of interop_test.cc: tables written, and read back, by
independent dBASE tools (python3-dbf and python3-dbfread).

  interop_test.py make KIND DIR   writes DIR/agendas.dbf (and its memo file for
                                  KIND "memo"); prints the 1-based numbers of
                                  the records it gave the mark, one a line
  interop_test.py dump DIR        prints every record as each tool reads it:
                                  "dbf <n> <deleted 0|1> <values>" in file
                                  order, then "dbfread live <values>" and
                                  "dbfread deleted <values>" in file order
"""

import datetime
import os
import sys

import dbf
import dbfread

MARK = '**********'

# (kind, day, at, done, subject, note): entries of an agenda, some marked,
# some with empty values, which dBASE stores as blanks or "?".
ENTRIES = [
    ('meeting', datetime.date(2026, 3, 2), 9.5, True, 'Budget review', 'Bring the figures'),
    (MARK, datetime.date(2026, 3, 3), 14.0, False, 'Dentist', 'Moved to April'),
    ('call', None, None, None, 'Printer', ''),
    (MARK, datetime.date(1999, 12, 31), 0.25, True, 'Old entry', 'A longer memo ' * 40),
    ('errand', datetime.date(2031, 1, 15), -3.75, False, 'Badges', 'x'),
    (MARK, None, None, None, '', ''),
    (MARK, datetime.date(2026, 6, 1), 99.99, False, 'Marked too', ''),
    ('*********', datetime.date(2026, 6, 2), 1.0, False, 'Nine asterisks', 'not marked'),
]


def make(kind, directory):
    path = os.path.join(directory, 'agendas.dbf')
    field_list = 'kind C(10); day D; at N(6,2); done L; subject C(30)'
    if kind == 'memo':
        field_list += '; note M'
    elif kind != 'plain':
        sys.exit('unknown kind ' + kind)
    table = dbf.Table(path, field_list, dbf_type='db3')
    table.open(dbf.READ_WRITE)
    for entry in ENTRIES:
        table.append(entry if kind == 'memo' else entry[:5])
    table.close()
    for n, entry in enumerate(ENTRIES, start=1):
        if entry[0] == MARK:
            print(n)


def dump(directory):
    path = os.path.join(directory, 'agendas.dbf')
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    for n, record in enumerate(table, start=1):
        values = [record[name] for name in table.field_names]
        print('dbf', n, int(dbf.is_deleted(record)), repr(values))
    table.close()
    read = dbfread.DBF(path, load=True, char_decode_errors='strict')
    for record in read.records:
        print('dbfread live', repr(list(record.values())))
    for record in read.deleted:
        print('dbfread deleted', repr(list(record.values())))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'make':
        make(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == 'dump':
        dump(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
