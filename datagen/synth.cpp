// Instrument synthesis for the song. All sounds are computed in double precision, then scaled
// to a common peak and rounded to signed 16-bit.
#include "datagen/synth.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace datagen {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double C4 = 261.6255653;  // Hz
constexpr double Peak = 0.9;        // of full scale

using Wave = std::vector<double>;

// Scales to the common peak and rounds; the last `fadeMs` fade to zero so one-shots end clean.
std::vector<int16_t> Finish(Wave w, double rate, double fadeMs) {
  const size_t fade = std::min(w.size(), static_cast<size_t>(rate * fadeMs / 1000.0));
  for (size_t i = 0; i < fade; ++i) w[w.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
  double peak = 1e-9;
  for (double v : w) peak = std::max(peak, std::abs(v));
  std::vector<int16_t> out(w.size());
  for (size_t i = 0; i < w.size(); ++i)
    out[i] = static_cast<int16_t>(std::lrint(w[i] / peak * Peak * 32767.0));
  return out;
}

// A straight rise over the first `attack` samples.
void FadeIn(Wave& w, int attack) {
  for (size_t n = 0; n < static_cast<size_t>(attack); ++n) w[n] *= static_cast<double>(n) / attack;
}

// Soft saturation: the wave's peaks rounded off (tanh, `drive` times the normalised wave), so a
// sustained sound keeps more of its level under the common peak. Sample by sample, so a loop of
// whole cycles still joins without a seam.
void Saturate(Wave& w, double drive) {
  double peak = 1e-9;
  for (double v : w) peak = std::max(peak, std::abs(v));
  for (double& v : w) v = std::tanh(drive * v / peak);
}

GdmSample Sample(const char* name, const char* file, Wave w, uint16_t rate, double fadeMs,
                 uint8_t volume) {
  GdmSample s;
  s.name = name;
  s.fileName = file;
  s.data = Finish(std::move(w), rate, fadeMs);
  s.c4Rate = rate;
  s.volume = volume;
  return s;
}

void Loop(GdmSample& s, uint32_t start, uint32_t end) {
  s.loop = true;
  s.loopStart = start;
  s.loopEnd = end;
}

// One-pole low-pass with a cut-off in Hz; high-pass is the input minus it.
struct OnePole {
  double a, y = 0;
  OnePole(double cutoff, double rate) : a(1.0 - std::exp(-2.0 * Pi * cutoff / rate)) {}
  double Low(double x) { return y += a * (x - y); }
  double High(double x) { return x - Low(x); }
};

// Six square waves at unrelated pitches: the metallic body of hats and cymbals.
double Metal(double t) {
  static const double freqs[] = {410.6, 608.8, 739.2, 1045.4, 1080.0, 1600.0};
  double sum = 0;
  for (double f : freqs) sum += std::sin(2 * Pi * f * t) >= 0 ? 1.0 : -1.0;
  return sum / 6.0;
}

// Sum of harmonics 1..count of a periodic voice making `cycles` cycles per `period` samples, so
// the result repeats exactly every `period` samples. amp(k, n) gives harmonic k's amplitude at
// sample n.
void AddHarmonics(Wave& w, int period, int cycles, int count, double phase,
                  const std::function<double(int, size_t)>& amp) {
  for (int k = 1; k <= count; ++k) {
    if (2 * k * cycles >= period) break;  // stay below half the sample rate
    const double step = 2 * Pi * static_cast<double>(k) * cycles / period;
    const double ph = phase * k;
    for (size_t n = 0; n < w.size(); ++n) {
      const double a = amp(k, n);
      if (a != 0) w[n] += a * std::sin(step * static_cast<double>(n % static_cast<size_t>(period)) + ph);
    }
  }
}

double LowPass4(int k, double cutoff) {
  const double r = k / cutoff;
  return 1.0 / std::sqrt(1.0 + r * r * r * r);
}

}  // namespace

float NoiseSource::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;
}

GdmSample MakeKick() {
  const double rate = DrumRate;
  Wave w(static_cast<size_t>(0.5 * rate));
  double phase = 0;
  for (size_t n = 0; n < w.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    const double f = 46 + 120 * std::exp(-t / 0.035) + 420 * std::exp(-t / 0.004);
    phase += 2 * Pi * f / rate;
    const double env = std::min(1.0, t / 0.001) * (t < 0.05 ? 1.0 : std::exp(-(t - 0.05) / 0.15));
    w[n] = std::tanh(1.8 * std::sin(phase)) * env;
  }
  return Sample("kick", "KICK.RAW", std::move(w), DrumRate, 20, 64);
}

GdmSample MakeSnare() {
  const double rate = DrumRate;
  NoiseSource noise(0x5A4E);
  OnePole hp(1500, rate), lp(12000, rate);
  Wave w(static_cast<size_t>(0.35 * rate));
  double phase = 0;
  for (size_t n = 0; n < w.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    phase += 2 * Pi * (180 + 60 * std::exp(-t / 0.01)) / rate;
    const double tone = std::sin(phase) * std::exp(-t / 0.05) +
                        0.5 * std::sin(2 * Pi * 330 * t) * std::exp(-t / 0.03);
    const double hiss = lp.Low(hp.High(noise.Next())) * std::exp(-t / 0.12);
    w[n] = (0.45 * tone + 1.3 * hiss) * std::min(1.0, t / 0.0008);
  }
  return Sample("snare", "SNARE.RAW", std::move(w), DrumRate, 15, 52);
}

namespace {
// One-pole low-pass over a drum sound, so its air does not outweigh its body.
void Soften(Wave& w, double cutoff) {
  OnePole lp(cutoff, DrumRate);
  for (double& v : w) v = lp.Low(v);
}

Wave Cymbal(uint32_t seed, double length, double decay, double cutoff, double metal) {
  const double rate = DrumRate;
  NoiseSource noise(seed);
  OnePole hp1(cutoff, rate), hp2(cutoff, rate);
  Wave w(static_cast<size_t>(length * rate));
  for (size_t n = 0; n < w.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    const double x = noise.Next() + metal * Metal(t);
    w[n] = hp2.High(hp1.High(x)) * std::exp(-t / decay) * std::min(1.0, t / 0.0015);
  }
  return w;
}
}  // namespace

GdmSample MakeClosedHat() {
  Wave w = Cymbal(0x4841, 0.12, 0.04, 3600, 0.6);
  Saturate(w, 1.3);
  Soften(w, 9000);
  return Sample("closed hat", "CHAT.RAW", std::move(w), DrumRate, 10, 30);
}

GdmSample MakeOpenHat() {
  Wave w = Cymbal(0x4F48, 0.45, 0.15, 3800, 0.6);
  Saturate(w, 1.3);
  Soften(w, 9000);
  return Sample("open hat", "OHAT.RAW", std::move(w), DrumRate, 30, 26);
}

GdmSample MakeCrash() {
  return Sample("crash", "CRASH.RAW", Cymbal(0xC7A5, 2.2, 0.6, 3000, 0.4), DrumRate, 80, 34);
}

GdmSample MakeRiser() {
  const double rate = DrumRate, length = 1.6;
  NoiseSource noise(0x7153);
  Wave w(static_cast<size_t>(length * rate));
  double low = 0, band = 0;  // state-variable band-pass
  for (size_t n = 0; n < w.size(); ++n) {
    const double t = static_cast<double>(n) / rate, u = t / length;
    const double fc = 400 * std::pow(9000.0 / 400.0, u);
    const double f = 2 * std::sin(Pi * fc / rate);
    const double x = noise.Next();
    low += f * band;
    const double high = x - low - 0.5 * band;
    band += f * high;
    w[n] = (band + 0.25 * high) * u * u;
  }
  return Sample("riser", "RISER.RAW", std::move(w), DrumRate, 5, 40);
}

GdmSample MakeTom() {
  const uint16_t c4 = C4Rate(64);
  const double rate = c4;
  NoiseSource noise(0x70A1);
  Wave w(static_cast<size_t>(0.6 * rate));
  double phase = 0;
  for (size_t n = 0; n < w.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    phase += 2 * Pi * C4 * (1 + 0.5 * std::exp(-t / 0.06)) / rate;
    const double body = std::tanh(1.5 * std::sin(phase)) * std::exp(-t / 0.22);
    w[n] = (body + 0.3 * noise.Next() * std::exp(-t / 0.01)) * std::min(1.0, t / 0.001);
  }
  return Sample("tom", "TOM.RAW", std::move(w), c4, 20, 50);
}

GdmSample MakeBass() {
  // Filter closes over the first 32 cycles, then the spectrum holds: 16 cycles loop.
  const int cycle = 64, attack = 32 * cycle, loop = 16 * cycle;
  const uint16_t c4 = C4Rate(cycle);
  Wave w(static_cast<size_t>(attack + loop));
  std::vector<double> cutoff(w.size());
  for (size_t n = 0; n < w.size(); ++n) {
    const double t = static_cast<double>(std::min<size_t>(n, attack)) / c4;
    cutoff[n] = 3.5 + 16 * std::exp(-t / 0.025);
  }
  AddHarmonics(w, cycle, 1, 31, 0, [&](int k, size_t n) {
    const double c = cutoff[n];
    const double base = 0.7 / k + (k % 2 ? 0.5 / k : 0.0) + (k == 1 ? 0.4 : 0.0);
    const double res = 0.5 * std::exp(-std::pow((k - c) / 1.5, 2)) / k * 2;
    return base * LowPass4(k, c) + res;
  });
  for (size_t n = 0; n < 64; ++n) w[n] *= static_cast<double>(n) / 64.0;
  Saturate(w, 1.4);
  GdmSample s = Sample("bass", "BASS.RAW", std::move(w), c4, 0, 50);
  Loop(s, attack, attack + loop);
  return s;
}

GdmSample MakeLead() {
  // Two pulse waves, 256 and 257 cycles per loop: a slow 1 Hz (at C-4) beating that repeats
  // exactly at the loop. Fifteen harmonics with a gentle roll-off, so the line carries into the
// 2-4 kHz range: 32 samples a cycle are enough.
  const int cycle = 32, period = 256 * cycle, attack = 4 * cycle;
  Wave w(static_cast<size_t>(attack + period));
  const double duty = 0.3;
  const int voices[] = {256, 257};
  const double gains[] = {1.0, 0.8};
  for (int v = 0; v < 2; ++v) {
    AddHarmonics(w, period, voices[v], 15, 0.7 * v, [&](int k, size_t) {
      const double presence = 1.0 + 0.8 * std::exp(-(k - 4.0) * (k - 4.0) / 4.0);  // harmonics 3-5
      return gains[v] * presence * std::sin(k * Pi * duty) / k / (1.0 + (k / 16.0) * (k / 16.0));
    });
  }
  FadeIn(w, attack);
  Saturate(w, 1.6);
  GdmSample s = Sample("lead", "LEAD.RAW", std::move(w), C4Rate(cycle), 0, 44);
  Loop(s, attack, attack + period);
  return s;
}

GdmSample MakePad() {
  const int cycle = 64, period = 256 * cycle, attack = 32 * cycle;  // about 0.12 s swell
  Wave w(static_cast<size_t>(attack + period));
  struct Voice { int cycles; double gain, phase; };
  const Voice voices[] = {{255, 1.0, 0.3}, {256, 1.0, 1.9}, {257, 1.0, 4.1},
                          {512, 0.35, 2.6}, {128, 0.3, 5.0}};
  for (const Voice& v : voices) {
    AddHarmonics(w, period, v.cycles, 20, v.phase, [&](int k, size_t) {
      return v.gain / k / (1.0 + (k / 10.0) * (k / 10.0));
    });
  }
  for (size_t n = 0; n < static_cast<size_t>(attack); ++n) {
    const double u = std::sin(0.5 * Pi * static_cast<double>(n) / attack);
    w[n] *= u * u;
  }
  Saturate(w, 1.8);
  GdmSample s = Sample("pad", "PAD.RAW", std::move(w), C4Rate(cycle), 0, 30);
  Loop(s, attack, attack + period);
  return s;
}

GdmSample MakePluck() {
  const uint16_t c4 = C4Rate(32);  // the sidebands that matter stay below the 16th harmonic
  const double rate = c4;
  Wave w(static_cast<size_t>(1.0 * rate));
  for (size_t n = 0; n < w.size(); ++n) {
    const double t = static_cast<double>(n) / rate, om = 2 * Pi * C4 * t;
    const double index = 3.2 * std::exp(-t / 0.07) + 0.4;
    const double env = std::min(1.0, t / 0.002) * std::exp(-t / 0.3);
    w[n] = (std::sin(om + index * std::sin(2 * om)) + 0.2 * std::sin(2 * om) * std::exp(-t / 0.1)) * env;
  }
  return Sample("pluck", "PLUCK.RAW", std::move(w), c4, 10, 40);
}

GdmSample MakeStab() {
  const uint16_t c4 = C4Rate(64);
  const double rate = c4;
  Wave w(static_cast<size_t>(0.8 * rate));
  const double detune[] = {1.0, 1.006, 0.994, 1.012, 0.988};
  for (int v = 0; v < 5; ++v) {
    const double f = C4 * detune[v];
    for (int k = 1; k <= 24 && k * f < rate / 2.5; ++k) {
      const double step = 2 * Pi * k * f / rate, ph = 1.3 * v * k;
      for (size_t n = 0; n < w.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        const double c = 3 + 20 * std::exp(-t / 0.08);
        w[n] += LowPass4(k, c) / k * std::sin(step * static_cast<double>(n) + ph);
      }
    }
  }
  for (size_t n = 0; n < w.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    w[n] *= std::min(1.0, t / 0.003) * std::exp(-t / 0.25);
  }
  return Sample("stab", "STAB.RAW", std::move(w), c4, 20, 40);
}

GdmSample MakeSaw() {
  // Three saws, 255, 256 and 257 cycles a loop, for a wide, bright lead; 15 harmonics each.
  const int cycle = 32, period = 256 * cycle, attack = 4 * cycle;
  Wave w(static_cast<size_t>(attack + period));
  const int voices[] = {255, 256, 257};
  const double phases[] = {0.4, 2.1, 4.4};
  for (int v = 0; v < 3; ++v)
    AddHarmonics(w, period, voices[v], 15, phases[v],
                 [](int k, size_t) { return 1.0 / k / (1.0 + (k / 12.0) * (k / 12.0)); });
  FadeIn(w, attack);
  Saturate(w, 1.6);
  GdmSample s = Sample("saw lead", "SAW.RAW", std::move(w), C4Rate(cycle), 0, 44);
  Loop(s, attack, attack + period);
  return s;
}

GdmSample MakeBell() {
  // FM bell, carrier to modulator 1 : 3.5, the bright partials dying first.
  const uint16_t c4 = C4Rate(32);
  const double rate = c4;
  Wave w(static_cast<size_t>(1.4 * rate));
  for (size_t n = 0; n < w.size(); ++n) {
    const double t = static_cast<double>(n) / rate, om = 2 * Pi * C4 * t;
    const double index = 1.6 * std::exp(-t / 0.25) + 0.2;
    const double env = std::min(1.0, t / 0.001) * std::exp(-t / 0.45);
    w[n] = std::sin(om + index * std::sin(3.5 * om)) * env;
  }
  return Sample("bell", "BELL.RAW", std::move(w), c4, 20, 40);
}

GdmSample MakeClap() {
  // Three quick noise bursts and a tail, band-passed around 1.5-5 kHz.
  const double rate = DrumRate;
  NoiseSource noise(0xC1A9);
  OnePole hp1(1100, rate), hp2(1100, rate), lp(5200, rate);
  Wave w(static_cast<size_t>(0.3 * rate));
  for (size_t n = 0; n < w.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    const double burst = std::fmod(t, 0.009) < 0.004 && t < 0.027 ? 1.0 : 0.25;
    const double env = t < 0.027 ? burst * std::exp(-std::fmod(t, 0.009) / 0.004)
                                 : std::exp(-(t - 0.027) / 0.07);
    w[n] = lp.Low(hp2.High(hp1.High(noise.Next()))) * env;
  }
  return Sample("clap", "CLAP.RAW", std::move(w), DrumRate, 20, 48);
}

}  // namespace datagen
