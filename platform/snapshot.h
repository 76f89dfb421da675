// Saved states of the machine at the start of a scene, or between two frames of a scene that can
// go on from there: the bytes they are written in, and where the host keeps them. The demo's code
// writes every part of its machine into a Writer and reads it back in the same order from a
// Reader; the host only stores the bytes. Where both sides are one list of fields, one function
// template over either (Value and Block) writes and reads them, so the order cannot differ.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::snapshot {

// Bytes appended in the machine's own layout (the same on every processor the port runs on:
// little-endian, IEEE floats).
class Writer {
 public:
  void Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  template <class T>
  void Value(const T& v) {
    Put(&v, sizeof v);
  }
  void Block(const void* p, size_t n) { Put(p, n); }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads them back; a state that ends early or is left with bytes over is refused.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  void Get(void* p, size_t n) {
    if (n > bytes_.size() - at_) throw std::runtime_error("a saved state ends early");
    std::memcpy(p, bytes_.data() + at_, n);
    at_ += n;
  }
  template <class T>
  void Value(T& v) {
    Get(&v, sizeof v);
  }
  void Block(void* p, size_t n) { Get(p, n); }
  template <class T>
  T Value() {
    T v{};
    Get(&v, sizeof v);
    return v;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// What the host has for the run to go on from: the saved state of the start of `scene`, or of a
// frame end within it (`within`: the scene goes on with its next frame, its set-up done).
struct Saved {
  std::string scene;
  bool within = false;
  std::vector<uint8_t> bytes;
};

// Supplied by the host. `setup` names what the start-up chose that the states depend on (the
// sound card's output); a state made under another is never handed back.
// The state to go on from instead of playing the timeline up to it (asked once, after the
// start-up), if the host has one the run may use.
std::optional<Saved> TakeResume(const std::string& setup);
// Whether the host makes states in this run at all (a cheap first question at a frame end).
bool Making();
// Whether the host wants the state of the start of `scene` (asked at each scene start), or of
// the frame end now within it (`within`: asked at each frame end of a scene that can go on from
// there).
bool Wanted(const std::string& scene, const std::string& setup, bool within);
// The state as asked for.
void Keep(const std::string& scene, const std::string& setup, bool within,
          std::vector<uint8_t> bytes);

}  // namespace platform::snapshot
