#ifndef AGENDA_RECALL_RECALL_RUN_H_
#define AGENDA_RECALL_RECALL_RUN_H_

#include "purge/purge_run.h"
#include "recall/record_list.h"

namespace agenda {

// The recall in the current directory: the banner, the table opened as the
// purge opens it (the same share slot, refusals and waits), then for each
// record of records in ascending order, under the record's own lock: a
// deletion flag "*" cleared (" "), written and committed, the record listed
// (preview_line.h); a record not deleted, out of range, held past the wait
// limit or failed is left and named in the last line. Then the count line
// "N records recalled.". Returns the exit code (exit_status.h).
int RunRecall(PurgeEnvironment& env, const RecordList& records);

// The recall as a preview: the table opened for reading only, each record
// read under a read lock; lists each record a recall would take back, then
// "N records would be recalled; none was changed.". Writes nothing. Returns
// the exit code as RunRecall does.
int RunRecallPreview(PurgeEnvironment& env, const RecordList& records);

}  // namespace agenda

#endif  // AGENDA_RECALL_RECALL_RUN_H_
