// PCX writer: the header ordinary viewers expect, runs of at most 63, no run across lines.
#include "datagen/pcx_writer.h"

#include <cstddef>

namespace datagen {
namespace {

void PutWord(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

void EncodeLine(const uint8_t* line, int width, std::vector<uint8_t>& out) {
  int x = 0;
  while (x < width) {
    uint8_t v = line[x];
    int run = 1;
    while (x + run < width && run < 63 && line[x + run] == v) ++run;
    if (run > 1 || v >= 0xC0) {
      out.push_back(uint8_t(0xC0 | run));  // a lone value of C0h or more still needs a count
    }
    out.push_back(v);
    x += run;
  }
}

}  // namespace

std::vector<uint8_t> EncodePCX(const Picture& pic) {
  std::vector<uint8_t> out(128, 0);
  out[0] = 0x0A;  // ZSoft
  out[1] = 5;     // version with the 256-colour trailer
  out[2] = 1;     // run-length
  out[3] = 8;     // bits per pixel
  const int w = pic.width, h = pic.height;
  PutWord(out, 8, uint16_t(w - 1));
  PutWord(out, 10, uint16_t(h - 1));
  PutWord(out, 12, PicW);
  PutWord(out, 14, PicH);
  out[65] = 1;  // one plane
  PutWord(out, 66, uint16_t(w));
  PutWord(out, 68, 1);
  for (int y = 0; y < h; ++y) EncodeLine(&pic.pixels[size_t(y) * size_t(w)], w, out);
  out.push_back(0x0C);
  for (uint8_t c : pic.palette) {
    uint8_t v = c > 63 ? 63 : c;
    out.push_back(uint8_t(v << 2 | v >> 4));  // 6-bit to 8-bit, full scale: 63 gives 255
  }
  return out;
}

}  // namespace datagen
