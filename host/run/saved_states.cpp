// The saved states' file: a heading with the key, then each scene start with its state deflated.
#include "host/run/saved_states.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace host::run::states {
namespace {

namespace fs = std::filesystem;

constexpr char Magic[8] = {'Q', '7', '1', 'S', 'T', 'A', 'T', 'E'};
constexpr uint32_t Version = 2;
constexpr uint32_t MaxState = 64u << 20;  // bytes: a state is some 2 MB

// FNV-1a, 64 bits, over the bytes given.
struct Hash {
  uint64_t h = 14695981039346656037ull;
  void Add(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void Value(const T& v) {
    Add(&v, sizeof v);
  }
  void Text(const std::string& s) {
    Value(uint64_t(s.size()));
    Add(s.data(), s.size());
  }
};

// CRC-32 and length of a whole file (0, 0 when it cannot be read).
void AddFile(Hash& hash, const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  uLong crc = crc32(0, nullptr, 0);
  uint64_t length = 0;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    const auto n = size_t(in.gcount());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(n));
    length += n;
  }
  hash.Value(uint32_t(crc));
  hash.Value(length);
}

struct In {
  const std::vector<char>& b;
  size_t at = 0;
  bool ok = true;
  void Get(void* p, size_t n) {
    if (!ok || n > b.size() - at) {
      ok = false;
      return;
    }
    std::memcpy(p, b.data() + at, n);
    at += n;
  }
  template <class T>
  T Value() {
    T v{};
    Get(&v, sizeof v);
    return v;
  }
  std::string Text() {
    const auto n = Value<uint16_t>();
    std::string s(ok ? n : 0, '\0');
    Get(s.data(), s.size());
    return s;
  }
};

template <class T>
void Put(std::string& out, const T& v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void PutText(std::string& out, const std::string& s) {
  Put(out, uint16_t(s.size()));
  out += s;
}

}  // namespace

uint64_t Key(const std::string& program, const std::vector<std::string>& inputs, uint32_t fps,
             uint32_t heapBytes) {
  Hash hash;
  hash.Value(Version);
  if (!program.empty()) AddFile(hash, program);
  for (const std::string& file : inputs) {
    hash.Text(fs::path(file).filename().string());
    AddFile(hash, file);
  }
  hash.Value(fps);
  hash.Value(heapBytes);
  return hash.h;
}

std::string FileIn(const std::string& dir, uint64_t key) {
  char name[40];
  std::snprintf(name, sizeof name, "q71-%016llx.states", static_cast<unsigned long long>(key));
  return (fs::path(dir) / name).string();
}

std::string CacheDir() {
#ifdef _WIN32
  // Windows keeps a user's caches in the local application data folder.
  const char* local = std::getenv("LOCALAPPDATA");
  if (local && *local) return (fs::path(local) / "q71").string();
#endif
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return (fs::path(xdg) / "q71").string();
  const char* home = std::getenv("HOME");
  if (home && *home) return (fs::path(home) / ".cache" / "q71").string();
  return {};
}

std::vector<Entry> Read(const std::string& file, uint64_t key) {
  std::ifstream f(file, std::ios::binary);
  if (!f) return {};
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
  In in{bytes};
  char magic[8] = {};
  in.Get(magic, sizeof magic);
  if (!in.ok || std::memcmp(magic, Magic, sizeof magic) != 0 || in.Value<uint32_t>() != Version ||
      in.Value<uint64_t>() != key)
    return {};
  std::vector<Entry> entries;
  for (auto n = in.Value<uint32_t>(); in.ok && n > 0 && n <= 1024; --n) {
    Entry e;
    e.scene = in.Text();
    e.setup = in.Text();
    e.within = in.Value<uint8_t>() != 0;
    e.frames = in.Value<uint64_t>();
    e.counts = in.Value<uint64_t>();
    e.size = in.Value<uint32_t>();
    const auto packed = in.Value<uint32_t>();
    if (packed > bytes.size() - std::min(in.at, bytes.size()) || e.size > MaxState) in.ok = false;
    if (!in.ok) break;
    e.packed.resize(packed);
    in.Get(e.packed.data(), e.packed.size());
    if (in.ok) entries.push_back(std::move(e));
  }
  return in.ok ? entries : std::vector<Entry>{};
}

bool Write(const std::string& file, uint64_t key, const std::vector<Entry>& entries) {
  std::string out(Magic, sizeof Magic);
  Put(out, Version);
  Put(out, key);
  Put(out, uint32_t(entries.size()));
  for (const Entry& e : entries) {
    PutText(out, e.scene);
    PutText(out, e.setup);
    Put(out, uint8_t(e.within));
    Put(out, e.frames);
    Put(out, e.counts);
    Put(out, e.size);
    Put(out, uint32_t(e.packed.size()));
    out.append(reinterpret_cast<const char*>(e.packed.data()), e.packed.size());
  }
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  // Beside the file under a name of this process's own, then in its place whole.
  const std::string part = file + "." + std::to_string(std::random_device{}()) + ".part";
  {
    std::ofstream f(part, std::ios::binary | std::ios::trunc);
    f.write(out.data(), std::streamsize(out.size()));
    f.close();
    if (!f) {
      fs::remove(part, ec);
      return false;
    }
  }
  fs::rename(part, file, ec);
  if (ec) fs::remove(part, ec);
  return !ec;
}

std::vector<uint8_t> Unpack(const Entry& e) {
  std::vector<uint8_t> state(e.size);
  uLongf n = e.size;
  if (uncompress(state.data(), &n, e.packed.data(), uLong(e.packed.size())) != Z_OK || n != e.size)
    return {};
  return state;
}

void Pack(Entry& e, const std::vector<uint8_t>& state) {
  uLongf n = compressBound(uLong(state.size()));
  e.packed.resize(n);
  compress2(e.packed.data(), &n, state.data(), uLong(state.size()), 1);
  e.packed.resize(n);
  e.size = uint32_t(state.size());
}

}  // namespace host::run::states
