// Writes GDM ("General Digital Music") modules: header, pan map, orders, packed patterns,
// sample headers, unsigned PCM sample data and the song message.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace datagen {

inline constexpr int GdmRows = 64;         // the format knows no other pattern length
inline constexpr int GdmMaxChannels = 32;
inline constexpr uint8_t GdmUnusedChannel = 255;

// Effect numbers of the effect byte (bits 0..4). Parameters are always written non-zero by the
// song: under Scream Tracker rules a zero parameter repeats the channel's last one.
enum GdmEffect : uint8_t {
  FxNone = 0x00,
  FxPortaUp = 0x01,
  FxPortaDown = 0x02,
  FxTonePorta = 0x03,
  FxVibrato = 0x04,
  FxVolSlide = 0x0A,  // x0 up, 0y down, per tick after the first
  FxPatternBreak = 0x0D,
  FxExtended = 0x0E,  // high nibble: Cx note cut after x ticks, Dx note delay, ...
  FxSpeed = 0x0F,     // ticks per row
  FxArpeggio = 0x10,
  FxRetrigger = 0x12,
  FxGlobalVolume = 0x13,
  FxFineVibrato = 0x14,  // a quarter of the vibrato's depth
  FxTempo = 0x1F,     // BPM, 0x20..0xFF
};

// One channel of one row. Set volume travels as its own effect pair and lands in the player's
// volume column, so it can stand beside one other effect.
struct GdmCell {
  uint8_t note = 0;     // octave * 16 + semitone + 1; 0 = none
  uint8_t sample = 0;   // 1-based; 0 = none
  int16_t volume = -1;  // 0..64, -1 = none
  uint8_t effect = FxNone;
  uint8_t param = 0;
};

struct GdmPattern {
  // rows[row][channel]
  std::array<std::array<GdmCell, GdmMaxChannels>, GdmRows> rows{};
};

struct GdmSample {
  std::string name;      // up to 32 characters
  std::string fileName;  // up to 12 characters
  std::vector<int16_t> data;  // signed mono PCM
  bool sixteenBit = true;     // false: stored as 8-bit (the top byte of each value)
  bool loop = false;
  uint32_t loopStart = 0;     // in samples
  uint32_t loopEnd = 0;       // in samples, exclusive
  uint16_t c4Rate = 8363;     // playback rate of note C-4, Hz
  uint8_t volume = 64;        // default volume 0..64
};

struct GdmSong {
  std::string title;     // up to 32 characters
  std::string musician;  // up to 32 characters
  std::vector<uint8_t> pans;  // one entry per channel in use: 0..15 left..right, 16 surround
  uint8_t masterVolume = 64;
  uint8_t speed = 6;     // ticks per row
  uint8_t tempo = 125;   // BPM
  std::vector<uint8_t> orders;  // pattern numbers, no terminator
  std::vector<GdmPattern> patterns;
  std::vector<GdmSample> samples;
  std::string message;
};

// GDM note byte of a MIDI-style key number (60 = C-4, the sample's reference pitch).
// Keys 12..107 (octaves 0..7) are playable.
uint8_t GdmNote(int key);

// The complete file. Throws std::invalid_argument for a song the format cannot hold (no or too
// many channels, orders, patterns or samples; an order naming a missing pattern; an effect in a
// channel the pan map does not have).
std::vector<uint8_t> WriteGdm(const GdmSong& song);

}  // namespace datagen
