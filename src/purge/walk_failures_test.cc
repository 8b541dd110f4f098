/*
 * Checks the closing line that WalkFailures builds by noting failures and comparing the text that
 * comes out. The first test runs a table of cases: each one plays a walk on its own object with a
 * wait limit of two seconds, then both empty() and SummaryLine() are held against the expected
 * line. The second test leaves the limit out and looks only at the end of the line. Since the
 * table compares whole lines, a change to a phrase, to the order of the parts or to the message of
 * an engine code used here makes a case fail.
 */
#include "purge/walk_failures.h"

#include <chrono>
#include <functional>
#include <string>

#include "gtest/gtest.h"

namespace agenda {
namespace {

TEST(WalkFailuresTest, SummaryNamesEachRecordAndWhy) {
  struct Case {
    const char* what;
    std::function<void(WalkFailures&)> fill;
    // Serves two checks: the exact text of the line, and, by being empty or not, what empty() has
    // to return.
    std::string line;
  };
  const Case cases[] = {
      {"nothing failed", [](WalkFailures&) {}, ""},
      {"each kind of a recall",
       [](WalkFailures& f) {
         // Code 0 goes with the kinds whose phrase stands without a message in brackets, here
         // records 1 and 9.
         f.Add(1, RecordFailure::kNotDeleted, 0);
         f.Add(2, RecordFailure::kNotRecalled, 101);
         // AddHeld takes no code, so the brackets hold the wait limit's words where record 2, of
         // the same kind, shows its code's message.
         f.AddHeld(3, RecordFailure::kNotRecalled);
         f.Add(4, RecordFailure::kRecalledLockKept, 540);
         f.Add(5, RecordFailure::kRecallMayStand, 160);
         f.Add(9, RecordFailure::kOutOfRange, 0);
       },
       "Not done: record 1 not deleted; record 2 not recalled (Disk Write Error); record 3 not "
       "recalled (held by another program past the wait limit of 2 s); record 4 recalled, but its "
       "lock "
       "not given back (File/record locked); record 5 not recalled, but the recall may be on disk "
       "(Device Write Fault); record 9 out of range."},
      {"a range out of range: ten named, the rest counted",
       [](WalkFailures& f) {
         f.Add(2, RecordFailure::kNotDeleted, 0);
         // The range holds 2000000000 - 8 + 1 = 1999999993 records. Record 2 has taken one of the
         // ten places, so 8 to 16 fill the other nine and 1999999984 are left to count. Noting
         // them one at a time would make this case very slow.
         f.AddRange(8, 2000000000, RecordFailure::kOutOfRange);
       },
       "Not done: record 2 not deleted; record 8 out of range; record 9 out of range; record 10 "
       "out of range; record 11 out of range; record 12 out of range; record 13 out of range; "
       "record 14 out of range; record 15 out of range; record 16 out of range; and 1999999984 "
       "more."},
      {"one read", [](WalkFailures& f) { f.Add(3, RecordFailure::kNotRead, 100); },
       "Not done: record 3 not read (Disk Read Error)."},
      {"each kind, in order of the walk",
       [](WalkFailures& f) {
         f.Add(2, RecordFailure::kNotMarked, 101);
         f.Add(4, RecordFailure::kNotWrittenBack, 160);
         // Code 540 comes with two kinds, here and at record 7: the kind chooses the phrase, the
         // code only the message in brackets.
         f.Add(5, RecordFailure::kLockKept, 540);
         f.Add(7, RecordFailure::kNotRead, 540);
         f.Add(8, RecordFailure::kMarkMayStand, 160);
       },
       "Not done: record 2 not marked (Disk Write Error); record 4 not written back (Device Write "
       "Fault); record 5 marked, but its lock not given back (File/record locked); record 7 not "
       "read (File/record locked); record 8 not marked, but the mark may be on disk (Device "
       "Write Fault)."},
      {"the end-of-file mark in a flag: its own reason, whatever code comes with it",
       [](WalkFailures& f) {
         f.Add(121, RecordFailure::kEndOfFileMark, 0);
         // The 540 must leave no trace: the expected text for record 122 reads like that for 121,
         // which came with code 0.
         f.Add(122, RecordFailure::kEndOfFileMark, 540);
         f.Add(123, RecordFailure::kNotRead, 100);
       },
       "Not done: record 121 left (its flag byte is the end-of-file mark 1Ah); record 122 left "
       "(its flag byte is the end-of-file mark 1Ah); record 123 not read (Disk Read Error)."},
      {"the last record read again at the end counts once",
       [](WalkFailures& f) {
         // The same record, kind and code twice running give one entry, with no "and 1 more" after
         // it.
         f.Add(9, RecordFailure::kNotRead, 161);
         f.Add(9, RecordFailure::kNotRead, 161);
       },
       "Not done: record 9 not read (Device Read Fault)."},
      {"records out of reach, after one not read",
       [](WalkFailures& f) {
         f.Add(3, RecordFailure::kNotRead, 161);
         // The range ends at the largest int32_t, so a loop stepping an int32_t beyond last would
         // overflow. It is told as one phrase and takes none of the ten places.
         f.AddOutOfReach(1048576, 2147483647, 526);
       },
       "Not done: record 3 not read (Device Read Fault); records 1048576 to 2147483647 not read "
       "(Record number out of range)."},
      {"the last record out of reach", [](WalkFailures& f) { f.AddOutOfReach(9, 9, 526); },
       "Not done: record 9 not read (Record number out of range)."},
      {"records beyond the end of the file", [](WalkFailures& f) { f.AddBeyondFileEnd(4, 1000); },
       "Not done: records 4 to 1000 lie beyond the end of the file."},
      {"the last record beyond the end",
       [](WalkFailures& f) {
         f.Add(1, RecordFailure::kNotRead, 100);
         // With first equal to last both noun and verb turn singular: "record 6 lies", not
         // "records 6 to 6 lie".
         f.AddBeyondFileEnd(6, 6);
       },
       "Not done: record 1 not read (Disk Read Error); record 6 lies beyond the end of the file."},
      {"more records than are kept",
       [](WalkFailures& f) {
         // Thirteen different records: ten are named and 13 - 10 = 3 are counted.
         for (int32_t r = 1; r <= 13; ++r) f.Add(r, RecordFailure::kNotRead, 100);
       },
       "Not done: record 1 not read (Disk Read Error); record 2 not read (Disk Read Error); "
       "record 3 not read (Disk Read Error); record 4 not read (Disk Read Error); record 5 not "
       "read (Disk Read Error); record 6 not read (Disk Read Error); record 7 not read (Disk Read "
       "Error); record 8 not read (Disk Read Error); record 9 not read (Disk Read Error); record "
       "10 not read (Disk Read Error); and 3 more."},
      {"records left at the wait limit, among others, counted once each",
       [](WalkFailures& f) {
         f.AddHeld(4, RecordFailure::kNotRead);
         f.AddHeld(4, RecordFailure::kNotRead);
         // A lock error noted through Add keeps its code's message. Only AddHeld brings in the
         // wait limit's words, so the call decides, not the code.
         f.Add(5, RecordFailure::kNotRead, 540);
         f.AddHeld(6, RecordFailure::kNotMarked);
       },
       "Not done: record 4 not read (held by another program past the wait limit of 2 s); record "
       "5 not read (File/record locked); record 6 not marked (held by another program past the "
       "wait limit of 2 s)."},
      {"the record count not read again", [](WalkFailures& f) { f.AddCountNotReread(100); },
       "Not done: the record count not read again (Disk Read Error)."},
      {"a count failing at every skip is noted once, its first code, after the records",
       [](WalkFailures& f) {
         for (int32_t r = 1; r <= 12; ++r) {
           // The first call brings 540 and the eleven after it 100; the line must show 540's
           // message, so a later code may not replace the first. The count is noted before each
           // record yet comes last in the text, and it takes no place among the ten: 12 records
           // still leave 2 more.
           f.AddCountNotReread(r == 1 ? 540 : 100);
           f.Add(r, RecordFailure::kNotRead, 161);
         }
       },
       "Not done: record 1 not read (Device Read Fault); record 2 not read (Device Read Fault); "
       "record 3 not read (Device Read Fault); record 4 not read (Device Read Fault); record 5 "
       "not read (Device Read Fault); record 6 not read (Device Read Fault); record 7 not read "
       "(Device Read Fault); record 8 not read (Device Read Fault); record 9 not read (Device "
       "Read Fault); record 10 not read (Device Read Fault); and 2 more; the record count not "
       "read again (File/record locked)."},
      {"the count after the records beyond the end",
       [](WalkFailures& f) {
         f.AddBeyondFileEnd(4, 1000);
         f.AddCountNotReread(161);
       },
       "Not done: records 4 to 1000 lie beyond the end of the file; the record count not read "
       "again (Device Read Fault)."},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which case a
    // failure belongs to.
    SCOPED_TRACE(c.what);
    // A new object for each case keeps entries from carrying over. The two seconds are the "2 s"
    // in the expected lines.
    WalkFailures failures(std::chrono::seconds(2));
    c.fill(failures);
    EXPECT_EQ(failures.empty(), c.line.empty());
    EXPECT_EQ(failures.SummaryLine(), c.line);
  }
}

// Past the kept entries a record left at the bound is counted as any other.
TEST(WalkFailuresTest, HeldRecordsBeyondTheKeptOnesAreCounted) {
  // Without a limit the phrase has no number of seconds to give.
  WalkFailures failures;
  // Twelve held records: ten are named, two counted.
  for (int32_t r = 1; r <= 12; ++r) failures.AddHeld(r, RecordFailure::kNotRead);
  const std::string line = failures.SummaryLine();
  // The bracket closing right after "wait limit" also shows that no " of N s" was added.
  EXPECT_NE(line.find("record 10 not read (held by another program past the wait limit); and 2 "
                      "more."),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace agenda
