# Sourced by the scripts: sets jobs to the number of parallel build and test
# jobs, JOBS when it is set, otherwise the cores this process may use (nproc,
# which honours the CPU affinity that taskset or a container sets). A JOBS
# that is not a whole number of at least 1 stops the script; $caller names
# the script in the message.
jobs=${JOBS:-$(nproc)}
if [[ ! $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "$caller: JOBS must be a whole number of at least 1, not \"$jobs\"" >&2
  exit 2
fi
