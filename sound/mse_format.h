// The port's driver files (.MSE): what sound card each stands for.
//
//   offset 0   8 bytes  identification "Q71MSE\r\x1A"
//   offset 8   4 bytes  highest sample rate of the card, little-endian (Hz)
//   offset 12  1 byte   sample bits: 8 or 16
//   offset 13  1 byte   channels: 1 mono, 2 stereo
//   offset 14  2 bytes  0
//   offset 16  32 bytes card name, code page 437, padded with 0
//
// 48 bytes in all; a shorter file is a read failure, other identification bytes are refused.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mse {

inline constexpr std::array<uint8_t, 8> Id = {'Q', '7', '1', 'M', 'S', 'E', '\r', 0x1A};
inline constexpr uint32_t FileSize = 48;

struct Card {
  std::string_view file;  // DOS name
  std::string_view name;
  uint32_t rate;
  uint8_t bits;
  uint8_t channels;
};

// The six cards of the menu, in menu order.
inline constexpr std::array<Card, 6> Cards = {{
    {"GUS.MSE", "Gravis Ultrasound", 44100, 16, 2},
    {"SB1X.MSE", "Sound Blaster 1.0", 22050, 8, 1},
    {"SB2X.MSE", "Sound Blaster 2.0", 44100, 8, 1},
    {"SBPRO.MSE", "Sound Blaster Pro", 22050, 8, 2},
    {"SB16.MSE", "Sound Blaster 16", 44100, 16, 2},
    {"PAS.MSE", "Pro Audio Spectrum", 44100, 8, 2},
}};

inline std::array<uint8_t, FileSize> Encode(const Card& card) {
  std::array<uint8_t, FileSize> b{};
  std::memcpy(b.data(), Id.data(), Id.size());
  for (int i = 0; i < 4; ++i) b[8 + i] = uint8_t(card.rate >> (8 * i));
  b[12] = card.bits;
  b[13] = card.channels;
  for (size_t i = 0; i < card.name.size() && i < 32; ++i) b[16 + i] = uint8_t(card.name[i]);
  return b;
}

}  // namespace mse
