// The song's instruments, synthesised: drums from shaped noise and swept sines, pitched sounds
// additively (band-limited, so they can be played a few octaves up without harsh aliasing).
#pragma once
#include <cstdint>

#include "datagen/gdm_writer.h"

namespace datagen {

// Pitched samples hold a whole number N of samples per cycle of C-4 (261.63 Hz), so a loop of
// whole cycles joins without a seam, and their C-4 rate is 261.63 Hz times N: note C-4 plays
// them at the pitch of middle C. A cycle of N samples holds the harmonics below N/2 whatever
// note is played, so N is kept as small as the sound allows: under Scream Tracker rules the
// player steps in whole periods (about 14.3 million / playback rate), so a high playback rate,
// that is a large N or a high note, comes out sharp.
constexpr uint16_t C4Rate(int samplesPerCycle) {
  return static_cast<uint16_t>(261.6255653 * samplesPerCycle + 0.5);
}
inline constexpr uint16_t DrumRate = 32000;

// Fixed-seed generator for the noise sources (xorshift32), so every run makes the same bytes.
class NoiseSource {
 public:
  explicit NoiseSource(uint32_t seed) : state_(seed ? seed : 1) {}
  float Next();  // uniform in [-1, 1)
 private:
  uint32_t state_;
};

GdmSample MakeKick();
GdmSample MakeSnare();
GdmSample MakeClosedHat();
GdmSample MakeOpenHat();
GdmSample MakeCrash();
GdmSample MakeRiser();    // noise swelling in level and brightness, about 1.6 s at C-4
GdmSample MakeTom();      // pitched: C-4 sounds at the tom's settled pitch, middle C
GdmSample MakeBass();     // saw/square mix with a closing filter, sustain loop
GdmSample MakeLead();     // two slightly detuned pulse waves, sustain loop
GdmSample MakePad();      // three detuned soft saws with a slow attack, sustain loop
GdmSample MakePluck();    // FM pluck, decays to silence
GdmSample MakeStab();     // bright five-voice saw chord stab, decays
GdmSample MakeSaw();      // three detuned saws, a wide bright lead, sustain loop
GdmSample MakeBell();     // FM bell, decays
GdmSample MakeClap();     // hand clap: three bursts and a short tail

}  // namespace datagen
