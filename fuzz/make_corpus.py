#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets: fuzz/corpus/purge and
fuzz/corpus/conversions.

A purge input is six bytes of run settings (see purge_fuzz.cc), then the
bytes of agendas.dbf, then, when the table has a memo file, the separator and
the bytes of agendas.dbt. The seeds are valid tables of every field type and
version, and tables broken in the ways a reader must survive: bad version
bytes, record and header lengths that do not fit, record counts the file does
not hold, descriptor areas without a terminator or with fields that reach past
the record.

Beside the named seeds, fuzz/corpus/conversions holds inputs that long runs
found to reach new code (named by their SHA-1, as libFuzzer names them);
this script rewrites only the named seeds.
"""

import os
import struct
import sys

SEPARATOR = b"\n--agendas.dbt--\n"
MARK = b"*" * 10


def settings(options=0, heap=0, nth=0, kind=0, count=0):
    return bytes([options]) + struct.pack("<H", heap) + bytes([nth, kind, count])


def descriptor(name, ftype, width, decimals=0):
    raw = name.encode()[:11].ljust(11, b"\0")
    return raw + ftype.encode() + b"\0" * 4 + bytes([width, decimals]) + b"\0" * 14


def table(fields, records, version=0x03, count=None, header_length=None,
          record_length=None, terminator=True, end_mark=True):
    descriptors = b"".join(descriptor(*f) for f in fields)
    head_len = 32 + len(descriptors) + (1 if terminator else 0)
    rec_len = 1 + sum(f[2] for f in fields)
    header = struct.pack(
        "<B3BiHH20s", version, 126, 12, 22,
        len(records) if count is None else count,
        head_len if header_length is None else header_length,
        rec_len if record_length is None else record_length, b"\0" * 20)
    body = b"".join(records)
    return header + descriptors + (b"\r" if terminator else b"") + body + (
        b"\x1a" if end_mark else b"")


def record(fields, values, flag=b" "):
    out = flag
    for f, v in zip(fields, values):
        out += v.ljust(f[2], b" ")[:f[2]]
    return out


def memo(next_free=1, blocks=1):
    return struct.pack("<i", next_free) + b"\0" * (512 * blocks - 4)


AGENDA = [("MARK", "C", 10), ("DAY", "D", 8), ("AMOUNT", "N", 10, 2),
          ("DONE", "L", 1), ("TEXT", "C", 40)]


def agenda_rows(n, every=3):
    rows = []
    for i in range(n):
        mark = MARK if i % every == 1 else b"visit %d" % i
        flag = b"*" if i % 7 == 5 else b" "
        rows.append(record(AGENDA, [mark, b"199512%02d" % (i % 28 + 1),
                                    (b"%.2f" % (i * 1.25)).rjust(10), b"TF"[i % 2:i % 2 + 1],
                                    b"note %d" % i], flag))
    return rows


def purge_seeds():
    seeds = {}
    c10 = [("MARK", "C", 10)]
    seeds["empty"] = table(c10, [])
    seeds["one_mark"] = table(c10, [record(c10, [MARK])])
    seeds["three_middle_marked"] = table(
        c10, [record(c10, [b"first"]), record(c10, [MARK]), record(c10, [b"third"])])
    seeds["agenda"] = table(AGENDA, agenda_rows(12))
    seeds["agenda_no_end_mark"] = table(AGENDA, agenda_rows(5), end_mark=False)
    seeds["already_deleted"] = table(c10, [record(c10, [MARK], b"*"), record(c10, [MARK], b"?")])
    seeds["nine_and_eleven"] = table(
        [("MARK", "C", 9), ("REST", "C", 2)], [record([("M", "C", 9), ("R", "C", 2)],
                                                     [b"*" * 9, b"**"])])
    seeds["wide_first_field"] = table([("MARK", "C", 12)], [record([("M", "C", 12)], [MARK])])
    seeds["numeric_first"] = table([("N", "N", 10, 2)], [record([("N", "N", 10)], [MARK])])
    seeds["memo_first"] = table([("M", "M", 10)], [record([("M", "M", 10)], [MARK])])
    odd = [("MARK", "C", 10), ("D", "D", 8), ("N", "N", 6, 1), ("L", "L", 1)]
    seeds["non_canonical_values"] = table(odd, [
        record(odd, [MARK, b"        ", b"  1.50", b"?"]),
        record(odd, [MARK, b"21000101", b"1,5", b"y"]),
        record(odd, [MARK, b"19950000", b"    1.", b"n"]),
        record(odd, [MARK, b"abcdefgh", b"1E2", b" "])])
    seeds["unknown_type"] = table([("MARK", "C", 10), ("X", "X", 5), ("F", "F", 8)],
                                  [record([("a", "C", 10), ("b", "X", 5), ("c", "F", 8)],
                                          [MARK, b"xxxxx", b"1.5"])])
    memo_fields = [("MARK", "C", 10), ("NOTE", "M", 10)]
    memo_rows = [record(memo_fields, [MARK, b"         1"]), record(memo_fields, [b"x", b""])]
    seeds["memo_83"] = table(memo_fields, memo_rows, version=0x83) + SEPARATOR + memo(2)
    seeds["memo_8b"] = table(memo_fields, memo_rows, version=0x8B) + SEPARATOR + memo(3, 2)
    seeds["memo_missing"] = table(memo_fields, memo_rows, version=0x83)
    seeds["memo_short"] = table(memo_fields, memo_rows, version=0x83) + SEPARATOR + b"\x01\x00"
    seeds["version_f5"] = table(c10, [record(c10, [MARK])], version=0xF5)
    seeds["version_04"] = table(c10, [record(c10, [MARK])], version=0x04)
    seeds["record_length_0"] = table(c10, [record(c10, [MARK])], record_length=0)
    seeds["record_length_short"] = table(AGENDA, agenda_rows(3), record_length=5)
    seeds["record_length_long"] = table(c10, [record(c10, [MARK])], record_length=4000)
    seeds["header_length_past_end"] = table(c10, [record(c10, [MARK])], header_length=60000)
    seeds["header_length_small"] = table(c10, [record(c10, [MARK])], header_length=3)
    seeds["count_beyond_file"] = table(c10, [record(c10, [MARK])], count=5)
    seeds["count_huge"] = table(c10, [record(c10, [MARK])], count=0x7FFFFFFF)
    seeds["count_negative"] = table(c10, [record(c10, [MARK])], count=-3)
    seeds["no_terminator"] = table(c10, [record(c10, [MARK])], terminator=False)
    seeds["no_fields"] = table([], [b" ", b"*"], record_length=1)
    seeds["zero_width_field"] = table([("Z", "C", 0), ("MARK", "C", 10)],
                                      [b" " + MARK])
    many = [("F%d" % i, "C", 1) for i in range(300)]
    seeds["300_descriptors"] = table(many, [record(many, [b"*"] * 300)], record_length=301)
    seeds["header_only"] = table(c10, [])[:32]
    seeds["short_header"] = table(c10, [])[:20]
    seeds["nothing"] = b""
    out = {}
    for name, dbf in seeds.items():
        out[name] = settings() + dbf
    # A few runs under a tight heap or with one DOS call failing.
    three = seeds["three_middle_marked"]
    for heap in (977, 979, 2400, 11000, 12000):
        out["heap_%d" % heap] = settings(1, heap) + three
    for nth in (1, 5, 12, 20):
        out["heap_request_%d" % nth] = settings(2, nth) + three
    for nth, kind in ((3, 1), (9, 3), (15, 5), (30, 7), (45, 1)):
        out["dos_fault_%d" % nth] = settings(8, 0, nth, kind) + seeds["agenda"]
    out["short_read"] = settings(8, 0, 2, 0x08, 7) + seeds["agenda"]
    out["short_write"] = settings(8, 0, 0, 0x18, 3) + seeds["agenda"]
    out["not_shared"] = settings(4) + three
    out["remote_not_shared"] = settings(0x14) + three
    out["read_only"] = settings(0x20) + three
    out["memo_not_shared"] = settings(4) + seeds["memo_83"]
    out["station_lets_go"] = settings(0x40, 0, 0, 0, 3) + seeds["agenda"]
    out["station_holds_on"] = settings(0x40, 0, 0, 0, 15) + three
    out["slots_all_taken"] = settings(0x80, 0, 0, 0, 99) + three
    out["last_slot_free"] = settings(0x80, 0, 0, 0, 98) + seeds["memo_83"]
    return out


def conversion_seeds():
    out = {}
    texts = [b"   12.50", b"-3", b"+3", b"1E2", b".5", b"12.", b"12.5  ", b"", b"1,5",
             b"1 2", b"19951231", b"20050607", b"19291231", b"21000101", b"        ",
             b"19950000", b"00000000", b"12/31/95", b"  /  /  ", b"1/2/95", b"$7FFFFFFF",
             b"-2147483648", b"1.7e38", b"9.99999999999E37", b"1e-37", b"-0.001",
             b"123456789012345", b"0.000000000005"]
    reals = [bytes(6), bytes([0x81, 0, 0, 0, 0, 0]), bytes([0x84, 0, 0, 0, 0, 0x48]),
             bytes([0xFF] * 6), bytes([0x01, 0, 0, 0, 0, 0x80])]
    shapes = [(8, 2), (6, 2), (5, 0), (4, 0), (15, 0), (20, 15), (0, 11), (255, 255)]
    i = 0
    for t in texts:
        w, d = shapes[i % len(shapes)]
        out["c%02d" % i] = bytes([w, d]) + reals[i % len(reals)] + t
        i += 1
    return out


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    for target, seeds in (("purge", purge_seeds()), ("conversions", conversion_seeds())):
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        print("%s: %d seeds in %s" % (target, len(seeds), folder), file=sys.stderr)


if __name__ == "__main__":
    main()
