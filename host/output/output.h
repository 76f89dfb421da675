// An output file of the port that is never left half-written: a regular file is written beside
// its target under a temporary name and takes the target's place only when it is complete; a
// FIFO or a device is written straight through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::output {

// The file a name stands for: a symbolic link is followed to its target (which need not exist).
std::string Target(const std::string& name);

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N,
// /proc/self/fd/N (a process substitution), at any hop of a chain of links; -1 for any other
// name. Such an output is written to the descriptor itself, never reopened by its name: that
// would fail for a pipe and truncate the file behind a redirection (even one opened with >>).
int Descriptor(const std::string& name);
// A close-on-exec duplicate of descriptor n for writing (sharing its offset and O_APPEND), or
// -1 with errno (EBADF: not open, or open for reading only).
int OpenDescriptor(int n);
// What a path names, its links followed: nothing there (or not to be seen), a directory, a
// regular file, or another kind of file (a FIFO, a device).
enum class Kind { None, Directory, Regular, Other };
Kind KindOf(const std::string& path);
// Whether an output named so is the same file as standard output (so the console text goes to
// standard error instead of into it).
bool IsStandardOutput(const std::string& name);

class File {
 public:
  // Opens `name` for writing. `what` names the output in messages ("frame log"). A FIFO or a
  // device is written straight through (opening a FIFO waits for its reader). Throws
  // std::runtime_error with a one-line message when the file cannot be written.
  File(const std::string& name, std::string what);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Removes the temporary file when the output was not committed.
  ~File();

  // Whether the output goes straight into a FIFO or a device (no temporary, no seeking).
  bool Stream() const { return stream_; }
  const std::string& Name() const { return name_; }

  // Appends bytes (buffered for a regular file; at once for a stream). Throws on failure.
  void Write(const void* data, size_t n);
  // Overwrites bytes already written (a regular file only), after the buffer is written out.
  void WriteAt(uint64_t offset, const void* data, size_t n);
  // Writes out the buffer, syncs the file to the disk (unless `sync` is false: the caller syncs
  // the whole file system) and closes it. Throws on failure.
  void Close(bool sync = true);
  // Closes the file (synced) if still open and puts the temporary file in the target's place;
  // then syncs the directory, unless `syncDirectory` is false (the caller syncs it). Throws.
  void Commit(bool syncDirectory = true);
  // Drops the output: the temporary file is removed, an existing target stays as it was.
  void Discard();

 private:
  [[noreturn]] void Fail(int error);
  void Flush();

  std::string name_, what_, target_, temp_;
  int fd_ = -1;
  bool stream_ = false;
  bool committed_ = false;
  std::vector<uint8_t> buffer_;
};

// The stem of a new temporary name beside `target`: a short hidden name, DIR/.q71.PID.N, which
// fits wherever the target's own name fits (the files are STEM.part and STEM.ROLE.part). It also
// takes this run's lock in that directory (.q71.PID.lock, held to the end of the program and by
// the encoders it starts), which keeps the run's temporary files there from other runs' sweeps.
std::string TempStem(const std::string& target);
// Lets go of the run's locks, once its temporary files are gone (the run has ended), and removes
// their files unless another process holds one too. The next temporary takes its lock anew.
void ReleaseLocks();
// The program ends at once, from a call that cannot return (the display lost in the middle of
// one of SDL's calls): every temporary file of this run and its lock files are removed now,
// whoever else (an encoder) still holds a lock, and no new temporary is made from here on
// (TempStem throws). Any thread may call it.
void DropTemporaries();

// Removes from `dir` the temporary files that runs which no longer exist left behind (killed by
// SIGKILL, a power cut): names of the form .q71.PID.N[.ROLE].part whose run's lock no process
// holds (a live run holds it, in whatever PID namespace or on whatever host), and those lock
// files. Once per directory per run (later calls do nothing).
void RemoveStale(const std::string& dir);
// The process id (as written) in the name of one of a run's files: a temporary file
// (.q71.PID.N[.ROLE].part) or its lock file (.q71.PID.lock); empty for any other name.
// `temporary`, when given, says which of the two it is.
std::string OwnerOf(const std::string& name, bool* temporary = nullptr);

// An output the run is to write, for the check of its targets as a set.
struct Planned {
  std::string name;        // as given
  std::string what;        // for messages: "sound file", "frame log", "recording", ...
  bool directory = false;  // the target is a directory of files (the PNG frames)
};

// What the run reads, for the check of its targets.
struct Inputs {
  std::vector<std::string> files;  // the paths of the files read
  std::string dir;                 // the data directory, where `names` are looked up in any case
  std::vector<std::string> names;  // the data files' names, found or not
};

// Throws std::runtime_error ("cannot write the WHAT NAME: why") for the first target that
// cannot be replaced: a directory where a file goes or a file where the directory goes, a loop
// of symbolic links, a file the user may not write (as a shell checks it: root may), one of the
// files `inputs` reads or a regular file on standard input, a name in the data directory that
// the data lookup takes for a data file's (in any case), or a file another output names too.
// Checked before the run and again before the first output is put in place.
void CheckTargets(const std::vector<Planned>& outputs, const Inputs& inputs);

// The directory that holds the file `path`: "." for a bare name.
std::string DirectoryOf(const std::string& path);

// Syncs the directory that holds `path`, so a rename in it reaches the disk (best effort: not
// every file system can sync a directory).
void SyncDirectoryOf(const std::string& path);

// Removes the file `path` if it is there (quietly: a scratch file that cannot go stays).
void Remove(const std::string& path);
// Syncs the file `path` to the disk: 0, or the errno of the failure.
int SyncFile(const std::string& path);
// Puts the complete file `temp` in the place of `target` (a rename), with the permissions of the
// file it replaces: 0, or the errno of the failure.
int PutInPlace(const std::string& temp, const std::string& target);
// The bytes free to an unprivileged user in the file system that holds `dir` (none when unknown).
std::optional<uint64_t> FreeBytes(const std::string& dir);
// The file system that holds `dir`, as a number that tells file systems apart (none when unknown).
std::optional<uint64_t> FileSystemOf(const std::string& dir);

// Syncs the file system that holds `path` to the disk (many files at once). Throws on failure.
void SyncFileSystem(const std::string& path, const std::string& what);

}  // namespace host::output
