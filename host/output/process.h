// Child processes and descriptors for the outputs: a program started on given descriptors,
// waited for (stopped when a signal ends the run) and how it ended; pipes; the loops that write
// or read a descriptor in full, with one rule for a write or read a signal interrupts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::process {

using Pid = int;  // a child's process id; -1 for none

// Starts `program` with `args`: standard input from `inFd`, standard error to `errFd`, standard
// output to `outFd` (-1 for each: /dev/null). -1 when it cannot be started.
Pid Spawn(const std::string& program, const std::vector<std::string>& args, int inFd, int errFd,
          int outFd = -1);

// Waits for a child and returns its wait status (-1 when it cannot be waited for). A signal that
// ends the run stops the child at once: SIGTERM, and SIGKILL two seconds later.
int WaitStatus(Pid pid);
// Waits until a child has ended without reaping it: until WaitStatus reaps it, its id is still
// its own (Terminate never signals a reused id).
void WaitEnded(Pid pid);
// Whether a wait status is an exit with code 0.
bool Succeeded(int status);
// Waits for a child; true when it exited with code 0.
bool Wait(Pid pid);
// How a child of that wait status ended, said after its name: "stopped with exit code 1", "was
// killed by signal 9", "stopped with an error".
std::string HowItEnded(int status);
// Asks a child to end (SIGTERM).
void Terminate(Pid pid);
// Ends a child at once (SIGKILL): one whose output is thrown away, which a blocked open of a
// FIFO keeps from ending on SIGTERM.
void Kill(Pid pid);

// A pipe, both ends closed in a started program: fds[0] reads, fds[1] writes. False when none.
bool Pipe(int fds[2]);
// A write into a pipe whose reader has gone fails (EPIPE) instead of ending the program.
void IgnoreBrokenPipes();

// A write or read that a signal interrupts is tried again, unless the signal ends the run (a
// FIFO's reader that holds a write up cannot keep the program from ending).
// Retry is that rule, after a call failed: true when errno is EINTR and no signal ends the run.
bool Retry();
// Writes all n bytes (at `offset` when it is not negative, the descriptor's offset unmoved):
// 0 when written, else the errno of the failure (EIO for a write that took nothing).
int WriteAll(int fd, const void* data, size_t n, int64_t offset = -1);
// One read, again when interrupted (Retry): the bytes read, 0 at the end, -1 with errno.
ptrdiff_t ReadSome(int fd, void* data, size_t n);
// Reads n bytes in full; false at the end of the file or on an error.
bool ReadAll(int fd, void* data, size_t n);
// What `fd` holds up to its end (or up to an error).
std::string ReadToEnd(int fd);

// The program file this process runs (its links followed), or empty when unknown.
std::string ProgramFile();

// Opens a file for reading, or creates (truncates) one for writing: the descriptor (closed in a
// started program), or -1 with errno.
int OpenForReading(const std::string& path);
int CreateForWriting(const std::string& path);
// Opens a file for writing from its start, made when missing and otherwise kept as long as it is
// (what it held in memory is written over, not given back and taken anew): the descriptor, or -1
// with errno. Truncate cuts the file of `fd` to `size` bytes: 0, or the errno.
int OpenForOverwriting(const std::string& path);
int Truncate(int fd, int64_t size);
// Whether the system has FIFOs (named pipes a child opens as files).
bool HasFifos();
// Makes a FIFO (a file it replaces first): 0, or the errno.
int MakeFifo(const std::string& path);
// Opens a FIFO for writing once its reader, the child `reader`, has opened it: the descriptor
// (blocking writes, closed in a started program), or -1 when the child ended first or a signal
// ends the run meanwhile.
int OpenFifoForWriting(const std::string& path, Pid reader);
// Copies the file `path` whole into `fd`: 0, or the errno of the failure.
int CopyInto(const std::string& path, int fd);
// Closes `fd` unless it is -1 and sets it to -1: 0, or the errno of a failed close.
int Close(int& fd);

}  // namespace host::process
