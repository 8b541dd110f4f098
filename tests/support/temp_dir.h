#ifndef AGENDA_TESTS_SUPPORT_TEMP_DIR_H_
#define AGENDA_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace agenda::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  // Under parent instead (which must exist).
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Changes the working directory for as long as the object lives.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string previous_;
};

std::string ReadWholeFile(const std::string& path);
// Takes every write permission away (on Windows: sets the read-only
// attribute); false when that failed.
bool MakeReadOnly(const std::string& path);
// Makes the directory; false when that failed.
bool MakeDirectory(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace agenda::testing

#endif  // AGENDA_TESTS_SUPPORT_TEMP_DIR_H_
