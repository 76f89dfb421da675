// PictureTransition: holds one opening picture until the music leaves its order position —
// shaking, now and then in doubled colour indices, broken by noise, whitening at the end.
#include <cstring>

#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "engine/effects.h"
#include "platform/frame.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "scenes/frame_end.h"
#include "scenes/picture_transition.h"
#include "scenes/scenes.h"
#include "scenes/scene_state.h"
#include "sound/kit.h"

bool TransitionNoiseTick(uint32_t ticks) {
  return ticks == 5 || ticks == 12 || ticks == 20 || ticks == 30 || ticks == 40 || ticks > 100;
}

uint16_t TransitionJitter(uint8_t row) {
  // Two separate statements: the row draw comes first.
  const uint16_t k = row > 32 ? uint16_t(row - 29) : 3;
  const uint16_t down = platform::Random(k);
  const uint16_t across = platform::Random(k);
  return uint16_t(down * 320 + across);
}

void TransitionPalette(uint8_t row, uint32_t ticks) {
  // The fade from white: 63 - t as a signed 16-bit amount. As the transition stands, the palette
  // below replaces it within the frame; with ShowFades it stands in for the level-63 send.
  const int16_t white = int16_t(uint16_t(63 - uint16_t(ticks)));
  if (white > 0) {
    BrightenPalette(ScenePalette, uint16_t(white), 0, 255);
  } else {
    FadePalette(ScenePalette, 63, 0, 255);
  }
  if (row > 48) {
    BrightenPalette(ScenePalette, uint16_t(112 - row), 0, 255);  // +63 at row 49 .. +49 at 63
  } else if (!(ShowFades && white > 0)) {
    FadePalette(ScenePalette, 63, 0, 255);  // every component * 63 / 64
  }
}

namespace {

// Every byte twice its value (modulo 256), between two buffers that do not overlap.
void DoubledCopy(uint8_t* __restrict out, const uint8_t* __restrict in, int32_t n) {
  for (int32_t k = 0; k < n; ++k) out[k] = uint8_t(in[k] * 2);
}

}  // namespace

void TransitionPicture(uint32_t ticks, uint16_t s) {
  if (TransitionNoiseTick(ticks)) {
    CopyBuffer(NoiseSeg, ScreenSeg);
    return;
  }
  const uint8_t* pic = platform::SegPtr(PicSeg);
  uint8_t* screen = platform::SegPtr(ScreenSeg);
  // One linear offset moves the picture up and left; offset 0 and the last s bytes keep what
  // they held.
  const bool doubled = platform::Random(10) == 0;
  const int32_t last = 63999 - int32_t(s);
  if (last < 1) return;
  if (pic != screen) {  // two blocks of their own: the order of the bytes does not matter
    if (!doubled) {
      std::memcpy(screen + 1, pic + 1 + s, size_t(last));
    } else {
      DoubledCopy(screen + 1, pic + 1 + s, last);
    }
    return;
  }
  if (!doubled) {
    for (int32_t j = last; j >= 1; --j) screen[j] = pic[j + s];
  } else {
    for (int32_t j = last; j >= 1; --j) screen[j] = uint8_t(pic[j + s] * 2);
  }
}

void PictureTransition(int16_t step) {
  platform::frame::SetScene("PictureTransition");
  bool loaded = false;
  SetTimerRate(80);  // about 58 ticks a second
  platform::timer::SetTicks(0);
  do {
    const uint8_t row = CurrentRow();  // one reading for the whole frame
    if (step == 2 && !loaded && row > 31) {
      LoadPCX("dir2.pcx", PicSeg, 0);  // shown in the first picture's colours
      loaded = true;                   // tried once, even when the file is missing
    }
    TransitionPalette(row, platform::timer::Ticks());
    const uint16_t s = TransitionJitter(row);
    TransitionPicture(platform::timer::Ticks(), s);
  } while (!FrameEnd(step));
}
