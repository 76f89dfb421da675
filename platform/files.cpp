// DOS files in the data directory: case-insensitive names, byte-exact reads, run-time errors.
#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "platform/runtime.h"

namespace platform::files {
namespace {

std::string& Dir() {
  static std::string dir = ".";
  return dir;
}

std::set<std::string>& Skipped() {  // the names SaySkipped has told of in this run
  static std::set<std::string> names;
  return names;
}

// A DOS name is a plain file name: no directory part, no drive, not "." or "..".
bool PlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
         });
}

void SetDataDir(std::string dir) {
  Dir() = dir.empty() ? "." : std::move(dir);
  Skipped().clear();
}

const std::string& DataDir() { return Dir(); }

std::optional<std::string> Resolve(std::string_view name) { return ResolveIn(Dir(), name); }

std::optional<std::string> ResolveIn(const std::string& dir, std::string_view name) {
  if (!PlainName(name)) return std::nullopt;
  namespace fs = std::filesystem;
  std::error_code ec;
  // Every file of the name in any case; the one read is the exact name, else the first in byte
  // order (capitals first), the same on every machine whatever the directory's order.
  std::vector<std::string> matches;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (SameName(entry, name) && it->is_regular_file(ec)) matches.push_back(entry);
  }
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  const auto exact = std::find(matches.begin(), matches.end(), std::string(name));
  const std::string chosen = exact != matches.end() ? *exact : matches.front();
  static std::set<std::string> warned;  // once a name and directory
  if (matches.size() > 1 && warned.insert(dir + "/" + chosen).second) {
    std::string all;
    for (const std::string& m : matches) all += (all.empty() ? "" : ", ") + m;
    PortMessage(dir + " has several files named " + std::string(name) + " (" + all + "): reading " + chosen);
  }
  return (fs::path(dir) / chosen).string();
}

bool Exists(std::string_view name) {
  if (name.empty()) return false;
  DosFile f;
  return f.Open(name);
}

std::string ReadError(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // Listed, but an entry not reached: a folder that may be read and not entered.
  if (!ec && it != fs::directory_iterator()) (void)fs::status(it->path(), ec);
  if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return {};
  return ec.message();
}

void SaySkipped(std::string_view name) {
  if (!Skipped().insert(std::string(name)).second) return;
  const auto path = Resolve(name);
  std::string why = std::string(name) + " is missing from " + Dir();
  if (path) {
    errno = 0;
    std::FILE* f = std::fopen(path->c_str(), "rb");
    if (f) std::fclose(f);  // it opens now: it did not a moment ago
    why = "cannot read " + *path + (errno ? std::string(" (") + std::strerror(errno) + ")" : std::string());
  }
  PortMessage(why + ": the demo goes on without it, as it was made to");
}

bool DosFile::Open(std::string_view name) {
  Close();
  const auto path = Resolve(name);
  if (!path) return false;
  std::FILE* f = std::fopen(path->c_str(), "rb");
  if (!f) return false;
  f_.reset(f);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  size_ = size < 0 ? 0 : (size > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(size));
  pos_ = 0;
  return true;
}

void DosFile::Close() {
  f_.reset();
  size_ = pos_ = 0;
}

void DosFile::Seek(uint32_t pos) {
  if (!f_) RunError(103);  // file not open
  pos_ = pos;
  std::fseek(f_.get(), long(pos), SEEK_SET);
}

uint32_t DosFile::Read(void* buf, uint32_t n) {
  if (!f_) RunError(103);
  if (pos_ >= size_) return 0;
  const uint32_t want = std::min(n, size_ - pos_);
  const size_t got = std::fread(buf, 1, want, f_.get());
  if (got != want && std::ferror(f_.get())) RunError(100);
  pos_ += uint32_t(got);
  return uint32_t(got);
}

void DosFile::ReadExact(void* buf, uint32_t n) {
  if (Read(buf, n) != n) RunError(100);  // disk read error
}

}  // namespace platform::files
