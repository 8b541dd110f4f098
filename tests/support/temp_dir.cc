/*
 * Gives tests a directory of their own, a scoped change of working directory and whole-file
 * helpers. Failing to set up a directory or to switch aborts the process, while clean-up errors
 * are ignored. A ScopedChdir into a TempDir should be declared after it, so that it is destroyed
 * first and the process has left the directory before its removal.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace agenda::testing {

// A new directory of a name nobody uses, under $TMPDIR or /tmp (on Windows,
// the user's temporary directory), that only its owner may enter.
TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string& parent) {
  std::error_code error;
  const std::filesystem::path base =
      parent.empty() ? std::filesystem::temp_directory_path(error) : std::filesystem::path(parent);
  if (error) std::abort();
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // Both bounds are inclusive and sizeof counts the closing zero: 37 - 2 = 35, the index of '9'.
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = "agenda-test-";
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[letter(random)]);
    const std::filesystem::path candidate = base / name;
    // False also when the name already exists, so a directory is taken only if this call made it;
    // otherwise another name is tried.
    if (!std::filesystem::create_directory(candidate, error)) continue;
    std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    path_ = candidate.string();
    return;
  }
  std::abort();
}

TempDir::~TempDir() {
  // The error_code overloads report failures here instead of throwing out of the destructor.
  std::error_code ignored;
  // Files the tests made read-only must not stop the clean-up.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  // Must be read before the switch, or there would be no way back.
  previous_ = std::filesystem::current_path().string();
  std::error_code error;
  std::filesystem::current_path(dir, error);
  if (error) std::abort();
}

ScopedChdir::~ScopedChdir() {
  std::error_code error;
  std::filesystem::current_path(previous_, error);
  if (error) std::abort();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, which lets callers poll for one that is
  // not there yet.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool MakeReadOnly(const std::string& path) {
  std::error_code error;
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove, error);
  return !error;
}

bool MakeDirectory(const std::string& path) {
  std::error_code error;
  // A directory that already exists gives false too, although error stays clear.
  return std::filesystem::create_directory(path, error) && !error;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps Windows from turning each 0Ah into 0Dh 0Ah, which would shift the offsets in
  // a table.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace agenda::testing
