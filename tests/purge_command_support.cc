/*
 * Starts the purge command for the tests and builds the tables, offsets and texts they compare its
 * results with. Both RunCommand overloads chain StartCommand and FinishCommand, so they return
 * only once the process has ended; a test that must act during the run calls the two itself.
 * RecordOffset turns record numbers into file positions, and WithFlags uses it to build the
 * expected bytes.
 */
#include "tests/purge_command_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "purge/version.h"

namespace agenda::testing {
namespace {

constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(5);

}  // namespace

StartedCommand StartCommand(const std::string& dir, const std::vector<std::string>& args,
                            StandardInput input) {
  // The other Launch fields keep their defaults: nothing closed, output captured, the built
  // agenda-purge run.
  Launch launch;
  launch.input = input;
  return StartCommand(dir, args, launch);
}

CommandResult RunCommand(const std::string& dir, const std::vector<std::string>& args,
                         const Launch& launch) {
  StartedCommand command = StartCommand(dir, args, launch);
  return FinishCommand(command);
}

CommandResult RunCommand(const std::string& dir, const std::vector<std::string>& args,
                         StandardInput input) {
  StartedCommand command = StartCommand(dir, args, input);
  return FinishCommand(command);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line break adds no empty entry, but blank lines inside stay: "a\n\nb\n" gives "a", "",
  // "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TableBuilder MarkedMemoTable() {
  const std::string mark = "**********";
  return TableBuilder({{"KIND", 'C', 10}, {"NOTE", 'M', 10}, {"SUBJECT", 'C', 12}})
      .Version(0x83)
      .Record({mark, "          ", "one"})
      .Record({"call", "          ", "two"})
      .Record({mark, "          ", "three"})
      .Record({"meeting", "          ", "four"})
      .Record({mark, "          ", "five"});
}

std::string BannerLine() {
  return std::string("agenda-purge ") + kVersionNumber +
         "  Copyright (C) 2026 The agenda-purge developers. MIT License.";
}

std::string Report(const std::string& message, int code, const std::string& process, int record) {
  std::string line = message;
  // Also cuts a message longer than 38 characters.
  line.resize(38, ' ');
  char number[16];
  std::snprintf(number, sizeof number, "%3d", code);
  line += " Error: " + std::string(number) + " Process: " + process + std::string(11, ' ') +
          "DBF: agendas ";
  if (record > 0) line += "Record: " + std::to_string(record);
  return line;
}

uint32_t RecordOffset(const TableBuilder& table, int n) {
  // Record 1 starts right after the header, record 3 two record lengths later; n below 1 would
  // wrap around.
  return table.header_length() + static_cast<uint32_t>(n - 1) * table.record_length();
}

std::string WithFlags(std::string bytes, const TableBuilder& table, const std::set<int>& marked) {
  // at() throws when a record lies beyond the bytes given.
  for (int n : marked) bytes.at(RecordOffset(table, n)) = '*';
  return bytes;
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    // Checked only after done has failed, so done runs at least once; a call that blocks is not
    // interrupted.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

}  // namespace agenda::testing
