// The purge run proper (RunPurge over the POSIX services, as main runs it)
// on the agendas.dbf of the current directory, reading runs of a given
// length, so that the run lengths can be set against each other on one
// table without marks: the best wall time of the rounds.
//
//   cd DIR && build-bench/bin/run_length_bench RUN_RECORDS [rounds]
//
// Prints "runs of N: best S s, " and the count line. Run it under
// strace -c -f for the calls a run length makes.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix_dos_services.h"
#include "purge/purge_run.h"
#include "tests/doubles/budget_heap.h"
#include "tests/doubles/recording_console.h"
#include "tests/doubles/recording_message_box.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: run_length_bench RUN_RECORDS [rounds]\n");
    return 2;
  }
  const int32_t run_records = static_cast<int32_t>(std::strtol(argv[1], nullptr, 10));
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
  double best = 1e30;
  std::string count_line;
  for (int round = 0; round < rounds; ++round) {
    agenda::PosixDosServices dos;
    agenda::BudgetHeap heap(1 << 20);
    agenda::RecordingConsole console;
    agenda::RecordingMessageBox box;
    agenda::PurgeEnvironment env{dos, heap, console, box};
    env.run_records = run_records;
    const auto start = std::chrono::steady_clock::now();
    const int status = agenda::RunPurge(env);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (status != 0) {
      std::fprintf(stderr, "the run ended with %d\n", status);
      return 1;
    }
    best = std::min(best, took.count());
    if (console.lines.size() > 1) count_line = console.lines[1];
  }
  std::printf("runs of %d: best %.3f s, %s\n", run_records, best, count_line.c_str());
  return 0;
}
