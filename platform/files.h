// DOS files: names resolved case-insensitively in the data directory, run-time error numbers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

// Where DOS names are looked up (default: the current directory).
void SetDataDir(std::string dir);
const std::string& DataDir();

// The host path of a DOS name in the data directory, matched case-insensitively. Only plain
// names resolve: a name with a directory part ('/', '\\', ':') or "." / ".." never does.
std::optional<std::string> Resolve(std::string_view name);
// The same in another directory.
std::optional<std::string> ResolveIn(const std::string& dir, std::string_view name);
// Whether two names match as DOS names do: the same but for the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);

// True when the name is not empty and the file opens.
bool Exists(std::string_view name);

// Why an existing directory cannot be read (its entries listed and reached), in the system's
// words; empty when it can be, or when there is no such directory.
std::string ReadError(const std::string& dir);

// For a data file the demo goes on without when it is missing or does not open, as it was made
// to: one line on standard error that names it and says why, once a name in a run (never on the
// emulated console).
void SaySkipped(std::string_view name);

// An open file, read-only, as the run-time's untyped file with 1-byte records.
class DosFile {
 public:
  // True when the named file opened; false (and no error) when it did not.
  bool Open(std::string_view name);
  bool IsOpen() const { return f_ != nullptr; }
  void Close();
  uint32_t Size() const { return size_; }
  bool Eof() const { return pos_ >= size_; }
  // Moves to `pos`; past the end: run-time error 100 on the next read.
  void Seek(uint32_t pos);
  // Reads up to n bytes and returns how many arrived (short at the end of the file).
  uint32_t Read(void* buf, uint32_t n);
  // Reads exactly n bytes; fewer: run-time error 100 (disk read error).
  void ReadExact(void* buf, uint32_t n);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f_;
  uint32_t size_ = 0;
  uint32_t pos_ = 0;
};

}  // namespace platform::files
