// GDM writer. Layout: header | message | orders | sample headers | patterns | sample data.
#include "datagen/gdm_writer.h"

#include <algorithm>
#include <stdexcept>

namespace datagen {
namespace {

// Serialises a song into one byte vector in the order the module file needs. WriteGdm checks the
// input, lays down a zeroed header, appends the sections while noting where each starts, and at
// the end writes those offsets and the counts back into the header. The Put functions overwrite
// bytes that already exist, while Append16 and PackPattern grow the vector. Input that the format
// cannot hold raises std::invalid_argument, though volumes and overlong texts are cut to fit.
constexpr size_t HeaderSize = 157;
constexpr size_t SampleHeaderSize = 62;
constexpr uint16_t OriginS3M = 3;  // Scream Tracker rules: C4 rates kept, volume column

void Put8(std::vector<uint8_t>& out, size_t at, uint8_t v) { out[at] = v; }
// Low byte first; bits above 16 are dropped. 0x1234 is stored as 34 12.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  Put16(out, at, v & 0xFFFF);
  Put16(out, at + 2, v >> 16);
}
// Fixed-size text, zero padded; a full-length text gets no terminator.
void PutText(std::vector<uint8_t>& out, size_t at, const std::string& s, size_t size) {
  // Writes no padding itself: the zeros come from the target area, which must already exist and be
  // cleared.
  std::copy_n(s.begin(), std::min(s.size(), size), out.begin() + static_cast<long>(at));
}

void Append16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// A volume of 0 is an event, silence, while a negative one means none. A param without an effect
// does not count and is not written.
bool IsEmpty(const GdmCell& c) {
  return c.note == 0 && c.sample == 0 && c.volume < 0 && c.effect == FxNone;
}

// One pattern: u16 length (counting itself), then 64 rows, each a list of channel events closed
// by 0x00.
void PackPattern(const GdmPattern& pat, size_t channels, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  // Placeholder for the length, filled in once the rows are packed. A pattern without events takes
  // 2 + 64 = 66 bytes.
  Append16(out, 0);
  for (int row = 0; row < GdmRows; ++row) {
    // Goes through all channels, not just those in use, so that a stray event is reported instead
    // of being silently lost.
    for (size_t ch = 0; ch < GdmMaxChannels; ++ch) {
      const GdmCell& c = pat.rows[row][ch];
      if (IsEmpty(c)) continue;
      if (ch >= channels) throw std::invalid_argument("GDM: event in a channel without pan entry");
      const bool hasNote = c.note != 0 || c.sample != 0;
      const bool hasFx = c.volume >= 0 || c.effect != FxNone;
      // Channel in the low five bits, flags above. A note with a volume in channel 2 gives 0x62. A
      // cell that is not empty sets at least one flag, so even channel 0 cannot produce the 0x00
      // that closes a row.
      out.push_back(static_cast<uint8_t>(ch | (hasNote ? 0x20 : 0) | (hasFx ? 0x40 : 0)));
      if (hasNote) {
        // Both bytes follow the flag even if just one is set; the other is written as 0.
        out.push_back(c.note);
        out.push_back(c.sample);
      }
      if (hasFx) {
        // Pairs chained by bit 5 of the effect byte; set volume first, the effect last.
        std::vector<std::pair<uint8_t, uint8_t>> pairs;
        if (c.volume >= 0) pairs.emplace_back(0x0C, static_cast<uint8_t>(std::min<int>(c.volume, 64)));
        if (c.effect != FxNone) pairs.emplace_back(c.effect & 0x1F, c.param);
        for (size_t i = 0; i < pairs.size(); ++i) {
          // The chain bit tells the reader that another pair follows. Volume 32 plus an effect
          // gives 0x2C 0x20, then the effect byte without the bit and its parameter. The mask
          // above keeps an effect number out of that bit.
          out.push_back(static_cast<uint8_t>(pairs[i].first | (i + 1 < pairs.size() ? 0x20 : 0)));
          out.push_back(pairs[i].second);
        }
      }
    }
    out.push_back(0);
  }
  const size_t length = out.size() - start;
  if (length > 0xFFFF) throw std::invalid_argument("GDM: pattern longer than 65535 bytes");
  Put16(out, start, static_cast<uint32_t>(length));
}

// Size in bytes, unlike loop points, which count samples.
size_t SampleBytes(const GdmSample& s) { return s.data.size() * (s.sixteenBit ? 2 : 1); }

}  // namespace

// Octave in the high nibble, semitone plus 1 in the low one, so no valid note is 0, the value for
// "no note". Key 60 gives 4 * 16 + 0 + 1 = 65; the limits 12 and 107 give 1 and 124.
uint8_t GdmNote(int key) {
  if (key < 12 || key > 107) throw std::invalid_argument("GDM: note out of range");
  const int octave = key / 12 - 1, semitone = key % 12;
  return static_cast<uint8_t>(octave * 16 + semitone + 1);
}

std::vector<uint8_t> WriteGdm(const GdmSong& song) {
  const size_t channels = song.pans.size();
  if (channels == 0 || channels > GdmMaxChannels) throw std::invalid_argument("GDM: channel count");
  if (std::find(song.pans.begin(), song.pans.end(), GdmUnusedChannel) != song.pans.end())
    throw std::invalid_argument("GDM: 255 in the pan map would end the channel list");
  // Orders, patterns and samples are stored as count minus one in a single byte, hence 1 to 256 of
  // each.
  if (song.orders.empty() || song.orders.size() > 256) throw std::invalid_argument("GDM: orders");
  if (song.patterns.empty() || song.patterns.size() > 256) throw std::invalid_argument("GDM: patterns");
  if (song.samples.empty() || song.samples.size() > 256) throw std::invalid_argument("GDM: samples");
  for (uint8_t o : song.orders)
    if (o >= song.patterns.size()) throw std::invalid_argument("GDM: order names a missing pattern");

  std::vector<uint8_t> out(HeaderSize, 0);
  out[0] = 'G'; out[1] = 'D'; out[2] = 'M'; out[3] = 0xFE;
  PutText(out, 4, song.title, 32);
  PutText(out, 36, song.musician, 32);
  out[68] = 0x0D; out[69] = 0x0A; out[70] = 0x1A;
  PutText(out, 71, "GMFS", 4);
  Put8(out, 75, 1);   // format version 1.0
  Put8(out, 76, 0);
  Put16(out, 77, 0);  // tracker: 2GDM 1.0
  Put8(out, 79, 1);
  Put8(out, 80, 0);
  for (size_t i = 0; i < GdmMaxChannels; ++i)
    Put8(out, 81 + i, i < channels ? song.pans[i] : GdmUnusedChannel);
  Put8(out, 113, std::min<uint8_t>(song.masterVolume, 64));
  Put8(out, 114, song.speed);
  Put8(out, 115, song.tempo);
  Put16(out, 116, OriginS3M);

  const size_t messageAt = out.size();
  out.insert(out.end(), song.message.begin(), song.message.end());

  const size_t ordersAt = out.size();
  out.insert(out.end(), song.orders.begin(), song.orders.end());

  const size_t sampleHeadersAt = out.size();
  // Space for all sample headers is cleared first, so fields not set below stay 0. They are
  // addressed by offset, since growing the vector can move its storage.
  out.resize(out.size() + SampleHeaderSize * song.samples.size(), 0);
  for (size_t i = 0; i < song.samples.size(); ++i) {
    const GdmSample& s = song.samples[i];
    const size_t at = sampleHeadersAt + i * SampleHeaderSize;
    PutText(out, at, s.name, 32);
    PutText(out, at + 32, s.fileName, 12);
    Put32(out, at + 45, static_cast<uint32_t>(SampleBytes(s)));  // bytes
    if (s.loop) {
      // The loop must hold at least one sample and may run to the very end: with 1000 samples,
      // loopEnd = 1000 is accepted and stored as 1001.
      if (s.loopStart >= s.loopEnd || s.loopEnd > s.data.size())
        throw std::invalid_argument("GDM: loop outside the sample");
      Put32(out, at + 49, s.loopStart);    // samples
      Put32(out, at + 53, s.loopEnd + 1);  // samples, one past the end as the player reads it
    }
    uint8_t flags = 0x04;  // default volume in use
    // A looped 16-bit sample ends up with 0x07.
    if (s.loop) flags |= 0x01;
    if (s.sixteenBit) flags |= 0x02;
    Put8(out, at + 57, flags);
    Put16(out, at + 58, s.c4Rate);
    Put8(out, at + 60, std::min<uint8_t>(s.volume, 64));
    Put8(out, at + 61, 0);
  }

  const size_t patternsAt = out.size();
  // Patterns vary in size and have no offset table; the length at the front of each leads to the
  // next.
  for (const GdmPattern& p : song.patterns) PackPattern(p, channels, out);

  const size_t sampleDataAt = out.size();
  for (const GdmSample& s : song.samples) {
    for (int16_t v : s.data) {
      // The sum is done in int, so it cannot overflow: -32768 becomes 0, 0 becomes 32768 and 32767
      // becomes 65535. An 8-bit sample keeps the high byte, with silence at 128.
      const uint16_t u = static_cast<uint16_t>(v + 32768);  // unsigned PCM
      if (s.sixteenBit) Append16(out, u);
      else out.push_back(static_cast<uint8_t>(u >> 8));
    }
  }

  // The section starts are known only now. They count from the start of the file, which is also
  // the start of the vector.
  Put32(out, 118, static_cast<uint32_t>(ordersAt));
  Put8(out, 122, static_cast<uint8_t>(song.orders.size() - 1));  // highest index
  Put32(out, 123, static_cast<uint32_t>(patternsAt));
  Put8(out, 127, static_cast<uint8_t>(song.patterns.size() - 1));
  Put32(out, 128, static_cast<uint32_t>(sampleHeadersAt));
  Put32(out, 132, static_cast<uint32_t>(sampleDataAt));
  Put8(out, 136, static_cast<uint8_t>(song.samples.size() - 1));
  // With no message, messageAt equals the start of the orders, so 0 is stored instead.
  Put32(out, 137, song.message.empty() ? 0 : static_cast<uint32_t>(messageAt));
  Put32(out, 141, static_cast<uint32_t>(song.message.size()));
  return out;
}

}  // namespace datagen
