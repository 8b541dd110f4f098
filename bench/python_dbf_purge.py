#!/usr/bin/python3
"""The purge of agendas.dbf in the current directory done with python3-dbf.

For comparison with agenda-purge: every record whose first field is a
character field of width 10 holding exactly "**********" is marked with
dbf.delete, and the count is printed. python3-dbf neither locks the records
nor commits its writes to the disk.
"""

import sys

import dbf

MARK = "**********"


def main():
    table = dbf.Table("agendas.dbf")
    table.open(mode=dbf.READ_WRITE)
    try:
        first = table.field_names[0] if table.field_names else None
        info = table.field_info(first) if first is not None else None
        # A C field of width 10 is the only one whose value can be the mark;
        # the value comes back without trailing blanks, so equality with the
        # mark means the ten stored bytes are ten asterisks.
        can_match = info is not None and info.field_type == dbf.FieldType.CHAR and info.length == 10
        count = 0
        if can_match:
            for record in table:
                if record[0] == MARK:
                    count += 1
                    dbf.delete(record)
    finally:
        table.close()
    print("%d records deleted." % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
