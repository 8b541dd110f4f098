// measure_run: runs a command and prints its wall time and peak memory.
//
//   measure_run RESULT_FILE COMMAND [ARGUMENT...]
//
// Writes "WALL_SECONDS PEAK_RSS_KIB EXIT_STATUS CPU_SECONDS" to RESULT_FILE
// after the command ends (exit status 128 + n after signal n; CPU time is user
// plus system time of the command); the command's own output passes through. The peak memory is
// ru_maxrss of the child from wait4. The launcher is small on purpose: Linux counts the resident
// size the child had before exec in ru_maxrss too, so a command started straight from a large
// process (the Python harness) would show that process's size instead.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measure_run RESULT_FILE COMMAND [ARGUMENT...]\n");
    return 2;
  }
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage usage;
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 1;
    }
  }
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  double wall = static_cast<double>(end.tv_sec - start.tv_sec) +
                static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::fprintf(result, "%.6f %ld %d %.6f\n", wall, usage.ru_maxrss, code, cpu);
  return std::fclose(result) == 0 ? 0 : 1;
}
