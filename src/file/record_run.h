#ifndef AGENDA_FILE_RECORD_RUN_H_
#define AGENDA_FILE_RECORD_RUN_H_

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"
#include "platform/heap_array.h"

namespace agenda {

// A run of records read in one go: the records a walk in file order meets
// next, locked with one non-waiting lock, read with one read and unlocked
// with one unlock, then served from the run's buffer one by one. What a
// station does to a record after the run's read is not seen there: the
// run's bytes only pick the candidates, and every write is decided on the
// record read again under its own lock.
//
// This object keeps the run's buffer and decides which records the next
// lock covers; it makes no call itself (the table file does, in
// DBFFile::ReadRecordInRun). A refused run is split: first into halves,
// then the half that holds the refusal into halves again, down to the
// single record, which is then read with the waiting lock as every record
// is without runs. So a walk waits at exactly the record another station
// holds, every record before it done, after about 2 log2(length) tries.
// No record is served from bytes read before a wait: after the wait at a
// record read alone, or at any other lock of the file (a mark's), the rest
// of the run is read again.
//
// Owns its buffer, taken from the heap given to Start.
class RecordRun {
 public:
  // The most bytes a run reads: longer records make shorter runs.
  static constexpr uint32_t kMostBytes = 65536;

  // The records a run of wanted records of record_length bytes takes: at
  // most kMostBytes of them; 0 when that leaves fewer than 2 (no runs).
  static int32_t RunLength(int32_t wanted, uint16_t record_length);

  // Takes a buffer for runs of RunLength(wanted, record_length) records,
  // none reaching past record last (the count known at open, or the last
  // record before the lock map). 514 when heap cannot give it (nothing is
  // taken then); 0 otherwise, also when runs are not worth it (the walk
  // then reads every record alone).
  int16_t Start(Heap& heap, int32_t wanted, uint16_t record_length, int32_t last);

  // Gives the buffer back; no runs from then on.
  void Stop();

  // True once Start has set runs up.
  bool Active() const { return length_ > 0; }
  // The last record a run may cover.
  int32_t Last() const { return last_; }

  // True when the buffer holds record n as the run read it.
  bool Holds(int32_t n) const { return n >= first_ && n < end_; }
  // Record n's bytes in the buffer; n must be held.
  const uint8_t* Record(int32_t n) const {
    return buffer_.data() +
           static_cast<std::size_t>(static_cast<uint32_t>(n - base_)) * record_length_;
  }
  // True when record n (1..Last) is to be read alone: a run that held it
  // failed (its read or its unlock), and each of its records is tried again
  // on its own.
  bool ReadsAlone(int32_t n) const { return n >= alone_from_ && n < alone_end_; }

  // The records the next lock at record n (1..Last, not held) covers: a
  // fresh run from n, or inside a run being split the length of its
  // current pieces. 1 means the record alone, with the waiting lock.
  int32_t PieceAt(int32_t n) const;
  // The lock over count records from n (from PieceAt) was refused: the
  // piece is split, and the next PieceAt(n) is half as long.
  void Refused(int32_t n, int32_t count);
  // The buffer (room for PieceAt's records) to read a piece into.
  uint8_t* Buffer() { return buffer_.data(); }
  // The piece of count records from n was read whole and unlocked: the
  // buffer holds them.
  void Filled(int32_t n, int32_t count);
  // The piece of count records from n failed after its lock was granted (a
  // failed or short read, a failed unlock): each of its records is read
  // alone.
  void Failed(int32_t n, int32_t count);
  // Record n was read alone with the waiting lock, which may have waited:
  // the split, if any, is over, the buffer serves no record any more, and
  // the next run starts fresh after n.
  void ReadAlone(int32_t n);
  // A lock of the file waited for another program (a mark's): the buffer
  // was read before the wait and serves no record any more, so the next
  // record is read again, with a run from it.
  void Waited() { first_ = end_ = 0; }
  // Record n was written: the buffer no longer serves it or any record
  // before it.
  void Written(int32_t n);

 private:
  HeapBuffer buffer_;   // length_ records of record_length_ bytes
  int32_t length_ = 0;  // records in a whole run; 0 without runs
  uint16_t record_length_ = 0;
  int32_t last_ = 0;   // no run reaches past this record
  int32_t base_ = 0;   // the record at the buffer's start
  int32_t first_ = 0;  // it serves records first_ to end_ - 1
  int32_t end_ = 0;
  int32_t split_end_ = 0;     // a refused run being split ends before this
  int32_t split_length_ = 0;  // the length of its pieces now
  int32_t alone_from_ = 0;    // records alone_from_ to alone_end_ - 1 are
  int32_t alone_end_ = 0;     // read alone
};

}  // namespace agenda

#endif  // AGENDA_FILE_RECORD_RUN_H_
