#include "purge/table_identity.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/standard_descriptors.h"
#include "screen/journal_stream.h"

namespace agenda {
namespace {

// What a name is to the user: in upper case, as the DOS lookup shows it.
std::string Shown(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return shown;
}

// Whether stream writes into a file name leads to now (any of them, where it
// matches several ignoring case); *what receives how the line refusing it
// names that file. A file on a disk that cannot be told apart from it is
// taken for it: a line written there might land in the table.
bool StreamWritesInto(StandardStream stream, DosServices& dos, std::string_view name,
                      std::string_view role, std::string* what) {
  FileIdentity written;
  const StreamFile kind = StandardStreamFile(stream, &written);
  std::vector<FileIdentity> named;
  if (kind == StreamFile::kNone || dos.NameIdentities(name, &named) != 0) return false;
  const auto same_file = [&](const FileIdentity& file) {
    switch (kind) {
      case StreamFile::kKnown:
        return file == written;
      case StreamFile::kVolumeUnknown:
        return file.file == written.file;
      case StreamFile::kUnknown:
        return true;
      case StreamFile::kNone:
        break;
    }
    return false;
  };
  if (std::none_of(named.begin(), named.end(), same_file)) return false;
  *what = Shown(name) + ", " + std::string(role);
  return true;
}

// Whether stream writes into the table or its memo file (see above).
bool StreamIntoTable(StandardStream stream, DosServices& dos, std::string_view table_name,
                     std::string_view memo_name, std::string* what) {
  return StreamWritesInto(stream, dos, table_name, "the table itself", what) ||
         StreamWritesInto(stream, dos, memo_name, "the table's memo file", what);
}

void Say(std::FILE* stream, const std::string& line) {
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

bool RefuseOutputIntoTable(DosServices& dos, std::string_view table_name,
                           std::string_view memo_name, std::string_view program) {
  std::string output_file;
  std::string error_file;
  const bool output =
      StreamIntoTable(StandardStream::kOutput, dos, table_name, memo_name, &output_file);
  const bool error =
      StreamIntoTable(StandardStream::kError, dos, table_name, memo_name, &error_file);
  const std::string refused = "; nothing was written there, and nothing was done.\n";
  const std::string prefix = std::string(program) + ": ";
  if (output && !error) {
    Say(stderr, WithPriority(prefix + "standard output goes into " + output_file + refused,
                             LinePriority::kError, StreamIsJournal(stderr)));
  }
  if (error && !output) Say(stdout, prefix + "standard error goes into " + error_file + refused);
  return output || error;
}

bool NameLeadsElsewhere(DosServices& dos, const DBFFile& file) {
  FileIdentity open;
  if (!file.OpenFileIdentity(&open)) return false;
  std::vector<FileIdentity> named;
  const DosCode looked = dos.NameIdentities(file.FileName(), &named);
  if (looked == kDosInvalidFunction) return false;
  // No file, or two, or a look-up that failed: nothing shows that the name
  // leads to the open file, so the count is not the table's.
  return looked != 0 || named.size() != 1 || named.front() != open;
}

}  // namespace agenda
