// shapelib_purge: the same purge of agendas.dbf in the current directory
// done with Debian's shapelib, for comparison. It marks every record whose
// first field is a C field of width 10 holding "**********" with
// DBFMarkRecordDeleted and prints the count. shapelib neither locks nor
// commits: its writes reach the file through stdio when it moves to another
// record or closes the table.

#include <shapefil.h>

#include <cstdio>
#include <cstring>

int main() {
  DBFHandle table = DBFOpen("agendas.dbf", "rb+");
  if (table == nullptr) {
    std::fprintf(stderr, "shapelib_purge: cannot open agendas.dbf\n");
    return 1;
  }
  int width = 0;
  int decimals = 0;
  char name[12];
  bool can_match = DBFGetFieldCount(table) > 0 &&
                   DBFGetFieldInfo(table, 0, name, &width, &decimals) == FTString && width == 10;
  int records = DBFGetRecordCount(table);
  long count = 0;
  bool ok = true;
  for (int i = 0; ok && can_match && i < records; ++i) {
    // The raw record, deletion flag first: an exact comparison of the stored
    // ten bytes, with no trimming of blanks.
    const char* record = DBFReadTuple(table, i);
    if (record == nullptr) {
      ok = false;
      break;
    }
    if (std::memcmp(record + 1, "**********", 10) != 0) continue;
    ++count;
    ok = DBFMarkRecordDeleted(table, i, 1) != 0;
  }
  DBFClose(table);
  if (!ok) {
    std::fprintf(stderr, "shapelib_purge: a record could not be read or marked\n");
    return 1;
  }
  std::printf("%ld records deleted.\n", count);
  return 0;
}
