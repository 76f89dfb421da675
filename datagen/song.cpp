// "Q71": the demo's music. Forty patterns of 64 rows, one per order position, each section
// written for the picture or scene that runs under it:
//   0-3   intro, one chord per picture, a riser into each white-out
//   4-10  main theme over a plain four-to-the-floor groove, answered on the bell
//   11-16 minor descent, broken beat with claps, sliding bass, chord stabs, arpeggio riffs
//   17-22 the singing theme, plucked arpeggios, long bass notes, the bell above
//   23-27 breakdown, half time and about 5 dB down, then a build
//   28-33 main theme again on the saw lead, driving sixteenth bass
//   34-36 up a whole tone, the singing theme at full strength over a quarter-note bass
//   37-38 finale, pulsing stabs and claps; order 38 cadences and ends on a B major chord that
//         dies away inside the order (the demo stops the music as order 39 starts)
//   39    a few soft bell notes for a player that plays on, then the song ends (no loop)
// Mixed for -14 LUFS with the peaks below -1 dBFS.
#include "datagen/song.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "datagen/gdm_writer.h"
#include "datagen/synth.h"

namespace {

using namespace datagen;

enum Channel {
  ChKick, ChSnare, ChHat, ChBass, ChLead, ChPad1, ChPad2, ChPad3, ChArp, ChEcho, ChFx, ChTom,
  ChCtrl, ChannelCount
};
// GDM pan positions, 0 left .. 15 right.
constexpr uint8_t Pans[ChannelCount] = {7, 8, 10, 7, 6, 3, 8, 12, 11, 3, 6, 9, 8};

enum Instrument : uint8_t {
  IKick = 1, ISnare, IClosedHat, IOpenHat, ICrash, IRiser, ITom, IBass, ILead, IPad, IPluck, IStab,
  ISaw, IBell, IClap, InstrumentCount
};

// The mix: each instrument's note volumes are scaled by its level here (the result is kept within
// 0..64), so the balance is set in one place and the parts below write their accents.
constexpr double MixLevel[InstrumentCount] = {
    0,
    /* kick */ 0.62, /* snare */ 0.95, /* closed hat */ 1.9, /* open hat */ 1.7, /* crash */ 1.45,
    /* riser */ 0.7, /* tom */ 0.8, /* bass */ 1.15, /* lead */ 1.7, /* pad */ 1.25, /* pluck */ 1.8,
    /* stab */ 1.45, /* saw */ 1.6, /* bell */ 1.3, /* clap */ 1.7};

constexpr int OrderCount = 40;
constexpr int Bar = 16;  // rows per bar at speed 6 (a row is a sixteenth note)

int At(int order, int row) { return order * GdmRows + row; }

// The whole song as one long run of rows (order * 64 + row), so a delayed echo can spill over
// into the next pattern.
struct Grid {
  std::vector<GdmPattern> patterns = std::vector<GdmPattern>(OrderCount);

  GdmCell* Cell(int g, int ch) {
    if (g < 0 || g >= OrderCount * GdmRows) return nullptr;
    return &patterns[g / GdmRows].rows[g % GdmRows][ch];
  }
  void Note(int g, int ch, int key, uint8_t ins, int vol) {
    GdmCell* c = Cell(g, ch);
    if (!c) return;
    c->note = GdmNote(key);
    c->sample = ins;
    const int mixed = static_cast<int>(std::lround(vol * MixLevel[ins]));
    c->volume = static_cast<int16_t>(std::clamp(mixed, 0, 64));
    if (c->effect == FxExtended && c->param == 0xC0) c->effect = FxNone;  // a new note wins over a cut
  }
  void Fx(int g, int ch, uint8_t fx, uint8_t param) {
    if (GdmCell* c = Cell(g, ch)) {
      c->effect = fx;
      c->param = param;
    }
  }
  void Vol(int g, int ch, int vol) {
    if (GdmCell* c = Cell(g, ch)) c->volume = static_cast<int16_t>(std::clamp(vol, 0, 64));
  }
  void Cut(int g, int ch) {
    GdmCell* c = Cell(g, ch);
    if (c && c->note == 0 && c->effect == FxNone) Fx(g, ch, FxExtended, 0xC0);
  }
  // Speed and tempo need a free effect slot each, in different channels of the row.
  void Control(int g, uint8_t fx, uint8_t param) {
    for (int ch : {ChCtrl, ChTom, ChFx, ChHat, ChKick, ChSnare}) {
      GdmCell* c = Cell(g, ch);
      if (c && c->effect == FxNone) {
        c->effect = fx;
        c->param = param;
        return;
      }
    }
    throw std::logic_error("song: no free effect slot for a control effect");
  }
};

// ---- harmony --------------------------------------------------------------------------------

struct Chord {
  int pc;  // pitch class of the root, 0 = C
  bool minor;
};
constexpr Chord Am{9, true}, F{5, false}, C{0, false}, G{7, false}, E{4, false}, Em{4, true},
    B{11, false};

Chord Up(Chord c, int semis) { return {(c.pc + semis) % 12, c.minor}; }
int BassKey(Chord c) { return 36 + c.pc; }            // C-2 .. B-2
int Upper(int pc, int low) { return low + ((pc - low % 12) % 12 + 12) % 12; }
// Close voicing in A-3 .. G#4.
std::array<int, 3> Voicing(Chord c) {
  std::array<int, 3> v = {Upper(c.pc, 57), Upper(c.pc + (c.minor ? 3 : 4), 57), Upper(c.pc + 7, 57)};
  std::sort(v.begin(), v.end());
  return v;
}

using Progression = std::array<Chord, 4>;  // one chord a bar, a pattern is four bars
constexpr Progression P1{Am, F, C, G}, P2{Am, F, C, E}, PDescent{Am, G, F, E},
    PSing1{F, G, Em, Am}, PSing2{F, G, C, E};

Progression Up(const Progression& p, int semis) {
  return {Up(p[0], semis), Up(p[1], semis), Up(p[2], semis), Up(p[3], semis)};
}

// ---- parts ----------------------------------------------------------------------------------

int Level(char c) {
  switch (c) {
    case 'X': return 64;
    case 'x': return 46;
    case 'o': return 30;
    case 'g': return 18;
    default: return -1;
  }
}

// One character a row; the text repeats until `rows` rows are written.
void Drums(Grid& g, int start, int rows, int ch, uint8_t ins, const std::string& pat, double scale = 1.0) {
  for (int i = 0; i < rows; ++i) {
    const char c = pat[static_cast<size_t>(i) % pat.size()];
    if (Level(c) >= 0) g.Note(start + i, ch, 60, ins, static_cast<int>(std::lround(Level(c) * scale)));
  }
}

// Closed hats as in Drums; 'H' / 'h' an open hat, loud / soft.
void Hats(Grid& g, int start, int rows, const std::string& pat, double scale = 1.0) {
  for (int i = 0; i < rows; ++i) {
    const char c = pat[static_cast<size_t>(i) % pat.size()];
    int vol = Level(c);
    uint8_t ins = IClosedHat;
    if (c == 'H' || c == 'h') {
      ins = IOpenHat;
      vol = c == 'H' ? 44 : 28;
    }
    if (vol >= 0) g.Note(start + i, ChHat, 60, ins, static_cast<int>(std::lround(vol * scale)));
  }
}

// Rising roll: one hit every `step` rows from `from` to `to` (exclusive), louder as it goes, yet
// held under the downbeat it leads to.
void Roll(Grid& g, int ch, uint8_t ins, int from, int to, int step, int vol0, int vol1) {
  for (int r = from; r < to; r += step)
    g.Note(r, ch, 60, ins,
           (vol0 + (vol1 - vol0) * (r - from) / std::max(1, to - from - 1)) * 3 / 4);
}

// Bass, one character a row: r root, o octave up, f fifth, l octave down, s / S slide to the
// root / the octave, c cut. Accents on the beat.
void Bass(Grid& g, int start, const Progression& p, const std::string& bar, int vol, int bars = 4) {
  for (int b = 0; b < bars; ++b) {
    const int root = BassKey(p[static_cast<size_t>(b)]);
    for (int i = 0; i < Bar; ++i) {
      const int row = start + b * Bar + i;
      const int v = vol + (i % 4 == 0 ? 6 : 0);
      switch (bar[static_cast<size_t>(i)]) {
        case 'r': g.Note(row, ChBass, root, IBass, v); break;
        case 'o': g.Note(row, ChBass, root + 12, IBass, v); break;
        case 'f': g.Note(row, ChBass, root + 7, IBass, v); break;
        case 'l': g.Note(row, ChBass, root - 12, IBass, v); break;
        case 's': g.Note(row, ChBass, root, IBass, v); g.Fx(row, ChBass, FxTonePorta, 0x28); break;
        case 'S': g.Note(row, ChBass, root + 12, IBass, v); g.Fx(row, ChBass, FxTonePorta, 0x28); break;
        case 'c': g.Cut(row, ChBass); break;
        default: break;
      }
    }
  }
}

// Sustained chord in the three pad channels, one chord a bar (or `rowsPer` rows).
void Pads(Grid& g, int start, const Progression& p, int vol, int rowsPer = Bar, uint8_t ins = IPad) {
  for (size_t b = 0; b < p.size(); ++b) {
    const auto v = Voicing(p[b]);
    for (int k = 0; k < 3; ++k) g.Note(start + static_cast<int>(b) * rowsPer, ChPad1 + k, v[static_cast<size_t>(k)], ins, vol);
  }
}

// Chord stabs in the pad channels: 'x' hit, 'c' cut, one character a row.
void Stabs(Grid& g, int start, const Progression& p, const std::string& bar, int vol,
           int octave = 0, int bars = 4) {
  for (size_t b = 0; b < static_cast<size_t>(bars); ++b) {
    const auto v = Voicing(p[b]);
    for (int i = 0; i < Bar; ++i) {
      const int row = start + static_cast<int>(b) * Bar + i;
      for (int k = 0; k < 3; ++k) {
        if (bar[static_cast<size_t>(i)] == 'x') g.Note(row, ChPad1 + k, v[static_cast<size_t>(k)] + octave, IStab, vol);
        if (bar[static_cast<size_t>(i)] == 'c') g.Cut(row, ChPad1 + k);
      }
    }
  }
}

// Plucked arpeggio over the chord tones an octave above the pads, one note every `step` rows.
void Arp(Grid& g, int start, const Progression& p, int step, int vol, bool upDown, int ch = ChArp,
         int rowsPer = Bar, int bars = 4) {
  static const int up[] = {0, 1, 2, 3};
  static const int upDownSeq[] = {0, 1, 2, 3, 2, 1};
  for (size_t b = 0; b < static_cast<size_t>(bars); ++b) {
    const auto v = Voicing(p[b]);
    const int tones[4] = {v[0] + 12, v[1] + 12, v[2] + 12, v[0] + 24};
    for (int i = 0, n = 0; i < rowsPer; i += step, ++n) {
      const int t = upDown ? upDownSeq[n % 6] : up[n % 4];
      g.Note(start + static_cast<int>(b) * rowsPer + i, ch, tones[t], IPluck, vol - (i % 4 ? 6 : 0));
    }
  }
}

struct MNote {
  int row, key, len;
};
using Phrase = std::vector<MNote>;

// A melody line; notes longer than five rows get vibrato after their attack; a note is cut at its
// end unless the next one starts there.
void Melody(Grid& g, int start, int ch, uint8_t ins, const Phrase& ph, int transpose, int vol,
            bool vibrato) {
  for (size_t i = 0; i < ph.size(); ++i) {
    const MNote& n = ph[i];
    g.Note(start + n.row, ch, n.key + transpose, ins, vol);
    if (vibrato && n.len >= 6)
      for (int r = n.row + 3; r < n.row + n.len; ++r) g.Fx(start + r, ch, FxFineVibrato, 0x44);
    const int next = i + 1 < ph.size() ? ph[i + 1].row : INT_MAX;
    if (n.row + n.len < next) g.Cut(start + n.row + n.len, ch);
  }
}

// The lead with its echo: the same line a dotted eighth later, softer, on the other side.
void LeadWithEcho(Grid& g, int start, const Phrase& ph, int transpose, int vol, int delay = 3,
                  int echoTranspose = 0, uint8_t ins = ILead) {
  Melody(g, start, ChLead, ins, ph, transpose, vol, true);
  Melody(g, start + delay, ChEcho, ins, ph, transpose + echoTranspose, vol * 2 / 5, false);
}

// Chip-style riff: the chord's root on a 3-3-2 rhythm with the tracker arpeggio running over
// every row of each note.
void Riff(Grid& g, int start, const Progression& p, int vol, int octave = 0) {
  static const int rows[] = {0, 3, 6, 8, 10, 12, 14};
  for (size_t b = 0; b < p.size(); ++b) {
    const Chord c = p[b];
    const int key = Upper(c.pc, 69) + octave;
    const uint8_t arp = c.minor ? 0x37 : 0x47;
    for (int r : rows) {
      const int row = start + static_cast<int>(b) * Bar + r;
      g.Note(row, ChLead, key, ILead, vol - (r % 4 ? 8 : 0));
      g.Fx(row, ChLead, FxArpeggio, arp);
      g.Fx(row + 1, ChLead, FxArpeggio, arp);
    }
    g.Cut(start + static_cast<int>(b) * Bar + 2, ChLead);
    g.Cut(start + static_cast<int>(b) * Bar + 5, ChLead);
  }
}

void Crash(Grid& g, int row, int vol = 44) { g.Note(row, ChFx, 60, ICrash, vol); }

// Speed, tempo and the section's global volume (0..64). The song is mixed at full global volume,
// the breakdown held about 5 dB down; the arrangement grows towards the end.
constexpr int Quiet = 35;
void Tempo(Grid& g, int row, int speed, int bpm, int globalVolume) {
  g.Control(row, FxSpeed, static_cast<uint8_t>(speed));
  g.Control(row, FxTempo, static_cast<uint8_t>(bpm));
  g.Control(row, FxGlobalVolume, static_cast<uint8_t>(globalVolume));
}

// Four toms falling over the last half bar.
void TomFill(Grid& g, int barStart) {
  const int keys[] = {62, 57, 53, 48};
  for (int k = 0; k < 4; ++k) g.Note(barStart + 8 + 2 * k, ChTom, keys[k], ITom, 44 + 4 * k);
}

// ---- themes ---------------------------------------------------------------------------------

const Phrase ThemeA1 = {{0, 69, 3},  {3, 72, 3},  {6, 76, 2},  {8, 81, 4},  {12, 79, 2},
                        {14, 76, 2}, {16, 77, 6}, {22, 76, 2}, {24, 72, 4}, {28, 69, 4},
                        {32, 67, 3}, {35, 72, 3}, {38, 76, 2}, {40, 79, 6}, {46, 76, 2},
                        {48, 74, 8}, {56, 71, 4}, {60, 67, 2}, {62, 71, 2}};
const Phrase ThemeA2 = {{0, 69, 3},  {3, 72, 3},  {6, 76, 2},  {8, 81, 4},  {12, 83, 2},
                        {14, 84, 2}, {16, 84, 4}, {20, 83, 2}, {22, 81, 2}, {24, 77, 8},
                        {32, 76, 4}, {36, 79, 4}, {40, 84, 4}, {44, 83, 2}, {46, 79, 2},
                        {48, 83, 6}, {54, 81, 2}, {56, 80, 8}};
const Phrase ThemeB1 = {{0, 76, 2},  {2, 81, 2},  {4, 84, 4},  {8, 83, 2},  {10, 81, 2},
                        {12, 83, 4}, {16, 86, 6}, {22, 83, 2}, {24, 79, 4}, {28, 83, 4},
                        {32, 84, 6}, {38, 81, 2}, {40, 77, 4}, {44, 81, 4}, {48, 83, 4},
                        {52, 80, 4}, {56, 76, 4}, {60, 83, 4}};
const Phrase ThemeB2 = {{0, 81, 2},  {2, 84, 2},  {4, 88, 4},  {8, 86, 2},  {10, 84, 2},
                        {12, 86, 4}, {16, 83, 6}, {22, 84, 2}, {24, 86, 4}, {28, 79, 4},
                        {32, 81, 6}, {38, 84, 2}, {40, 89, 4}, {44, 88, 4}, {48, 88, 4},
                        {52, 86, 4}, {56, 83, 4}, {60, 80, 4}};
const Phrase ThemeC1 = {{0, 81, 6},  {6, 79, 2},  {8, 77, 4},  {12, 76, 4}, {16, 74, 6},
                        {22, 76, 2}, {24, 79, 8}, {32, 76, 4}, {36, 79, 4}, {40, 83, 8},
                        {48, 81, 12}, {60, 76, 4}};
const Phrase ThemeC2 = {{0, 84, 6},  {6, 81, 2},  {8, 77, 4},  {12, 81, 4}, {16, 83, 6},
                        {22, 81, 2}, {24, 79, 4}, {28, 74, 4}, {32, 76, 4}, {36, 79, 4},
                        {40, 84, 6}, {46, 86, 2}, {48, 83, 8}, {56, 80, 8}};
const Phrase Calm1 = {{0, 76, 8},  {8, 81, 8},  {16, 84, 12}, {28, 83, 4},
                      {32, 81, 16}, {48, 84, 8}, {56, 83, 8}};
const Phrase Calm2 = {{0, 79, 8},  {8, 84, 8},  {16, 88, 12}, {28, 86, 4},
                      {32, 86, 16}, {48, 83, 8}, {56, 79, 8}};

// ---- sections -------------------------------------------------------------------------------

// Orders 0-3: rows are thirty-seconds (speed 3), a pattern is two bars. Each picture gets its
// chord with a swell, a plucked figure with echo, and a riser that peaks with the white-out.
void Intro(Grid& g) {
  const Chord chords[] = {Am, F, C, G};
  const int figure[] = {0, 6, 12, 16, 22, 28, 32, 38, 44, 48, 54, 60};
  const int tones[] = {3, 2, 1, 2, 0, 1, 3, 2, 1, 2, 1, 0};
  for (int o = 0; o < 4; ++o) {
    const int s = At(o, 0);
    const Chord c = chords[o];
    if (o == 0) Tempo(g, s, 3, 125, 64);
    g.Note(s, ChKick, 60, IKick, 60);
    Crash(g, s, o == 0 ? 30 : 40);
    g.Note(s, ChBass, BassKey(c), IBass, 44);
    g.Fx(s + 56, ChBass, FxVolSlide, 0x04);
    const auto v = Voicing(c);
    for (int k = 0; k < 3; ++k) {
      g.Note(s, ChPad1 + k, v[static_cast<size_t>(k)], IPad, 10);
      for (int r = 1; r <= 6; ++r) g.Fx(s + r, ChPad1 + k, FxVolSlide, 0x10);  // +2 a row
    }
    const int arp[4] = {v[0] + 12, v[1] + 12, v[2] + 12, v[0] + 24};
    for (size_t i = 0; i < std::size(figure); ++i) {
      g.Note(s + figure[i], ChArp, arp[tones[i]], IPluck, i % 3 == 0 ? 44 : 34);
      g.Note(s + figure[i] + 12, ChEcho, arp[tones[i]], IPluck, 14);
    }
    g.Note(s + 36, ChFx, 60, IRiser, 44);  // 1.6 s: ends with the pattern
    if (o >= 2) Hats(g, s, 64, o == 2 ? "....o..." : "..o...x.");
    if (o == 1 || o == 3) g.Note(s + 32, ChKick, 60, IKick, 40);
  }
  const int s3 = At(3, 0);
  Roll(g, ChSnare, ISnare, s3 + 32, s3 + 48, 2, 16, 34);
  Roll(g, ChSnare, ISnare, s3 + 48, s3 + 64, 1, 34, 56);
  g.Note(s3, ChLead, 74, ILead, 20);  // D-5 rising to E-5 over the last picture
  for (int r = 1; r < 60; ++r) g.Fx(s3 + r, ChLead, r < 40 ? FxFineVibrato : FxVolSlide, r < 40 ? 0x34 : 0x01);
  g.Cut(s3 + 62, ChLead);
}

const std::string FourFloor = "X...x...X...x...";
const std::string Backbeat = "....X.......X...";

// Orders 4-10: the main theme, the groove growing order by order.
void MainGroove(Grid& g) {
  for (int o = 4; o <= 10; ++o) {
    const int s = At(o, 0);
    const Progression& p = (o % 2 == 0) ? P1 : P2;
    if (o == 4) {
      Tempo(g, s, 6, 125, 64);
      Crash(g, s);
    }
    Drums(g, s, o == 10 ? 48 : 64, ChKick, IKick, FourFloor);
    Bass(g, s, p, "r.r.o.r.r.r.o.rc", 40);
    Pads(g, s, p, o == 4 ? 22 : 26);
    if (o >= 5) Hats(g, s, 64, o == 5 ? "..x...x...x...x." : "o.x.o.x.o.x.o.xh");
    if (o >= 6) Drums(g, s, o == 10 ? 48 : 64, ChSnare, ISnare, Backbeat);
    if (o >= 8) Drums(g, s, o == 10 ? 48 : 64, ChTom, IClap, Backbeat, 0.5);
    if (o >= 6 && o <= 9) LeadWithEcho(g, s, (o % 2 == 0) ? ThemeA1 : ThemeA2, 0, 42);
    if (o == 10) Melody(g, s, ChLead, IBell, ThemeA1, 12, 50, false);  // the answer, on the bell
    if (o >= 8) Arp(g, s, p, 2, 26, o >= 9);
    if (o == 8) Crash(g, s, 36);
  }
  // Turnaround into the next section: snare and toms over the last bar.
  const int last = At(10, 48);
  Roll(g, ChSnare, ISnare, last, last + 8, 2, 30, 40);
  Roll(g, ChSnare, ISnare, last + 8, last + 16, 1, 40, 60);
  TomFill(g, last);
  g.Note(last, ChKick, 60, IKick, 56);
  g.Note(last + 6, ChKick, 60, IKick, 44);
}

// Orders 11-16: darker descending progression, sliding sixteenth bass, stabs, arpeggio riffs.
void Descent(Grid& g) {
  for (int o = 11; o <= 16; ++o) {
    const int s = At(o, 0);
    if (o == 11) {
      Tempo(g, s, 6, 128, 64);
      Crash(g, s);
    }
    const int from = o == 16 ? Bar : 0;  // order 16 opens with a stop-time bar
    Drums(g, s + from, (o == 16 ? 48 : 64) - from, ChKick, IKick, "X..x..X...x..x..");
    Drums(g, s + from, (o == 16 ? 48 : 64) - from, ChSnare, IClap, "....X.......X...");
    Drums(g, s + from, (o == 16 ? 48 : 64) - from, ChTom, ISnare, ".......g......g.");
    Hats(g, s + from, 64 - from, "xoxoxoxhxoxoxoxh");
    if (o == 16) Drums(g, s, Bar, ChKick, IKick, "X..X..X.........");
    Bass(g, s, PDescent, "r.rSr.orr.rSc.ro", 40);
    static const char* const stabs[] = {"x..x..x...x..x.c", "x.x..x.x..x.x..c",
                                        "x..x.x..x..x.x.c", "xx..x..xx..x..xc"};
    Stabs(g, s, PDescent, stabs[(o - 11) % 4], 30);  // a new stab rhythm each order
    if (o == 11 || o == 12) Riff(g, s, PDescent, 40, o == 12 ? -12 : 0);  // then an octave down
    if (o == 16) Riff(g, s, PDescent, 36, 12);  // the riff again, an octave up
    if (o == 13 || o == 15) LeadWithEcho(g, s, ThemeB1, 0, 42);
    if (o == 14) LeadWithEcho(g, s, ThemeB2, 0, 42);
    if (o >= 15) Arp(g, s, PDescent, 1, 22, true);
    if (o == 13 || o == 15) Crash(g, s, 36);
  }
  const int last = At(16, 48);
  Roll(g, ChSnare, ISnare, last, last + 16, 1, 24, 60);
  g.Note(last, ChKick, 60, IKick, 60);
  g.Note(last + 8, ChKick, 60, IKick, 50);
  g.Note(last + 12, ChKick, 60, IKick, 50);
}

// Orders 17-22: the singing theme over plucked arpeggios, a lighter, flowing beat.
void Singing(Grid& g) {
  for (int o = 17; o <= 22; ++o) {
    const int s = At(o, 0);
    const Progression& p = (o % 2 == 1) ? PSing1 : PSing2;
    if (o == 17) {
      Tempo(g, s, 6, 128, 64);
      Crash(g, s);
    }
    const int drumRows = o == 22 ? 32 : 64;
    Drums(g, s, drumRows, ChKick, IKick, "X.....x.X.......");
    Drums(g, s, drumRows, ChSnare, ISnare, "....X.......X..g", 0.8);
    Hats(g, s, drumRows, "h.o.h.o.h.o.h.oo", 0.9);
    Bass(g, s, p, "r.......r.....f.", 40);
    Pads(g, s, p, 20);
    Arp(g, s, p, o % 3 == 2 ? 3 : 2, 30, o % 3 != 0);  // the figure turns each order
    if (o >= 18 && o <= 21) LeadWithEcho(g, s, (o % 2 == 1) ? ThemeC1 : ThemeC2, 0, 40, 3, o >= 20 ? -12 : 0);
    if (o == 17) Melody(g, s, ChLead, IBell, Calm1, 0, 44, false);
    if (o == 20 || o == 21)
      Melody(g, s + 1, ChTom, IBell, (o % 2 == 1) ? ThemeC1 : ThemeC2, 12, 22, false);
    if (o == 21) TomFill(g, At(21, 48));
  }
  // Order 22: the beat falls away after two bars; the lead holds one long note and fades.
  const int s = At(22, 32);
  g.Note(s, ChLead, 88, ILead, 36);
  for (int r = 3; r < 32; ++r) g.Fx(s + r, ChLead, r < 16 ? FxFineVibrato : FxVolSlide, r < 16 ? 0x44 : 0x01);
  g.Note(s + 16, ChFx, 48, IRiser, 30);
}

// Orders 23-27: half-time breakdown at 120 BPM, then the build.
void Breakdown(Grid& g) {
  const Progression halves[] = {{Am, Am, F, F}, {C, C, G, G}, {Am, Am, F, F}, {C, C, G, G}, {C, C, E, E}};
  for (int o = 23; o <= 27; ++o) {
    const int s = At(o, 0);
    const Progression& p = halves[o - 23];
    if (o == 23) {
      Tempo(g, s, 6, 120, 64);
      g.Control(s + 2, FxGlobalVolume, Quiet);  // the breakdown falls away after its first hit
      Crash(g, s, 50);
      g.Note(s, ChKick, 60, IKick, 64);
    }
    const std::array<Chord, 2> two = {p[0], p[2]};
    for (int h = 0; h < 2; ++h) {
      const int hs = s + h * 32;
      const auto v = Voicing(two[static_cast<size_t>(h)]);
      for (int k = 0; k < 3; ++k) g.Note(hs, ChPad1 + k, v[static_cast<size_t>(k)], IPad, o == 27 ? 24 : 32);
      if (o < 27) g.Note(hs, ChBass, BassKey(two[static_cast<size_t>(h)]) - 12, IBass, 44);
    }
    if (o < 27) Arp(g, s, {p[0], p[1], p[2], p[3]}, 2, o == 23 ? 30 : 26, o % 2 == 0, ChArp);
    if (o == 23 || o == 24) Arp(g, s + 3, {p[0], p[1], p[2], p[3]}, 2, 12, o % 2 == 0, ChEcho);
    if (o >= 24 && o < 27) Hats(g, s, 64, o == 24 ? "g.o.g.o.g.o.g.o." : "g.x.g.o.g.x.g.oh", 0.8);
    if (o == 25 || o == 26) {
      LeadWithEcho(g, s, o == 25 ? Calm1 : Calm2, 0, 38, 6);
      Drums(g, s, 64, ChSnare, ISnare, "........X.......");
    }
    if (o == 26) Drums(g, s, 64, ChKick, IKick, "X.........x.....");
  }
  // The build: kick doubling every bar, snare tightening, riser, pads swelling, the global
  // volume climbing back a step a bar.
  const int s = At(27, 0);
  for (int b = 1; b < 4; ++b)
    g.Control(s + b * Bar, FxGlobalVolume, static_cast<uint8_t>(Quiet + (64 - Quiet) * b / 4));
  Drums(g, s, 16, ChKick, IKick, "X...");
  Drums(g, s + 16, 16, ChKick, IKick, "X.x.");
  Drums(g, s + 32, 16, ChKick, IKick, "Xxxx");
  Roll(g, ChSnare, ISnare, s, s + 32, 4, 20, 34);
  Roll(g, ChSnare, ISnare, s + 32, s + 48, 2, 34, 46);
  Roll(g, ChSnare, ISnare, s + 48, s + 64, 1, 46, 64);
  Bass(g, s, {C, C, E, E}, "r.r.r.r.r.r.r.r.", 38);
  Hats(g, s + 32, 32, "x.x.");
  for (int r = 2; r < 64; r += 8)  // +5 a slide row: 24 -> 44 over each half
    for (int k = 0; k < 3; ++k) g.Fx(s + r, ChPad1 + k, FxVolSlide, 0x10);
  g.Note(s + 38, ChFx, 48, IRiser, 50);  // half speed: 3.2 s, to the end of the pattern
}

// Orders 28-33: the main theme again at 130 BPM over a driving sixteenth bass.
void Drive(Grid& g) {
  for (int o = 28; o <= 33; ++o) {
    const int s = At(o, 0);
    const Progression& p = (o % 2 == 0) ? P1 : P2;
    if (o == 28) Tempo(g, s, 6, 130, 64);
    if (o == 28 || o == 30 || o == 32) Crash(g, s);
    if (o == 28)
      for (int k = 0; k < 3; ++k) g.Cut(s, ChPad1 + k);  // the build's swell stops on the drop
    Drums(g, s, o == 33 ? 48 : 64, ChKick, IKick, "X...X...X...X.x.");
    Drums(g, s, o == 33 ? 48 : 64, ChSnare, ISnare, "....X..g.g..X..g");
    Drums(g, s, o == 33 ? 48 : 64, ChTom, IClap, "....x.......x...");
    Hats(g, s, 64, "xoHoxoHoxoHoxoHx", 0.9);
    static const char* const bass[] = {"r.ror.ror.ror.ro", "rorr.orr.rorr.or", "r.rorr.or.rorr.o"};
    Bass(g, s, p, bass[o % 3], 38);
    Arp(g, s, p, o % 3 == 0 ? 2 : 1, 22, o % 3 != 2);  // the figure turns each order
    if (o >= 29) Pads(g, s, p, 22);
    if (o >= 28 && o <= 32)
      LeadWithEcho(g, s, (o % 2 == 1) ? ThemeA1 : ThemeA2, 0, 42, 3, o >= 31 ? -12 : 0, ISaw);
    if (o == 33) Riff(g, s, p, 40);
  }
  const int last = At(33, 48);
  Roll(g, ChSnare, ISnare, last, last + 16, 1, 28, 62);
  TomFill(g, last);
  g.Note(last, ChKick, 60, IKick, 60);
  g.Note(At(33, 16), ChFx, 36, IRiser, 44);  // quarter speed: over the last three bars
}

// Orders 34-36: up a whole tone to B minor, the singing theme with everything under it.
void Climax(Grid& g) {
  for (int o = 34; o <= 36; ++o) {
    const int s = At(o, 0);
    const Progression p = Up(o == 35 ? PSing2 : PSing1, 2);
    if (o == 34) Tempo(g, s, 6, 132, 64);
    for (int b = 0; b < 4; b += 2) Crash(g, s + b * Bar, b == 0 ? 48 : 34);
    Drums(g, s, o == 36 ? 48 : 64, ChKick, IKick, "X...X...X...X...");
    Drums(g, s, o == 36 ? 48 : 64, ChSnare, ISnare, "....X..g....X.gg");
    Hats(g, s, 64, "xoxoxoxhxoxoxoxh");
    Bass(g, s, p, "r...o...r...o..S", 40);
    Pads(g, s, p, 24);
    Arp(g, s, p, o == 36 ? 1 : 2, 24, o == 36);
    LeadWithEcho(g, s, o == 35 ? ThemeC2 : ThemeC1, 2, 44, 3, -12);
    Melody(g, s, ChTom, IBell, o == 35 ? ThemeC2 : ThemeC1, 14, 26, false);
  }
  const int last = At(36, 48);
  Roll(g, ChSnare, ISnare, last, last + 16, 1, 30, 64);
  TomFill(g, last);
  for (int k = 0; k < 3; ++k) g.Cut(last + 8, ChPad1 + k);  // a breath before the finale
}

// Orders 37-38: finale in B minor, stabs pulsing on every eighth, claps on every beat, the main
// theme on the saw lead. Order 38 turns to the cadence after one bar, and at its third bar the
// song lands on a B major chord that dies away before the order ends: when the closing picture
// stops the music at order 39, the music has already come to rest.
const Phrase Cadence = {{0, 83, 3}, {3, 81, 3}, {6, 78, 2}, {8, 79, 4}, {12, 81, 4},
                        {16, 78, 4}, {20, 81, 4}, {24, 85, 4}, {28, 87, 4}};

void Finale(Grid& g) {
  const Progression p37 = Up(P1, 2), p38 = {Up(Am, 2), Up(F, 2), Up(E, 2), Up(E, 2)};
  for (int o = 37; o <= 38; ++o) {
    const int s = At(o, 0);
    const Progression& p = o == 37 ? p37 : p38;
    const int bars = o == 37 ? 4 : 2;
    if (o == 37) Tempo(g, s, 6, 135, 64);
    for (int b = 0; b < bars; ++b) Crash(g, s + b * Bar, b == 0 ? 50 : 30);
    Drums(g, s, o == 38 ? 24 : 64, ChKick, IKick, "X...X...X...X...");
    Drums(g, s, o == 38 ? 24 : 64, ChSnare, ISnare, "....X.......X...");
    Drums(g, s, bars * Bar, ChTom, IClap, "....x...x...x..x");
    Hats(g, s, bars * Bar, "xoxHxoxHxoxHxoxH", 0.9);
    Bass(g, s, p, "rorororororororo", 38, bars);
    Stabs(g, s, p, "x.x.x.x.x.x.x.x.", 26, 0, bars);
    Arp(g, s, p, 1, 18, true, ChArp, Bar, bars);
  }
  LeadWithEcho(g, At(37, 0), ThemeA1, 2, 44, 3, -12, ISaw);
  LeadWithEcho(g, At(38, 0), Cadence, 0, 44, 3, -12, ISaw);
  // The second bar of order 38 builds on the dominant: snare roll, toms.
  const int fill = At(38, 16);
  Roll(g, ChSnare, ISnare, fill + 8, fill + 16, 1, 36, 60);
  TomFill(g, fill);
  g.Note(fill + 8, ChKick, 60, IKick, 50);
  g.Note(fill + 12, ChKick, 60, IKick, 56);
  // The final chord, B major, at the third bar; everything dies away within the next two bars.
  const int hit = At(38, 32);
  g.Note(hit, ChKick, 60, IKick, 64);
  Crash(g, hit, 48);
  const auto v = Voicing(B);
  for (int k = 0; k < 3; ++k) {
    g.Note(hit, ChPad1 + k, v[static_cast<size_t>(k)], IPad, 30);
    for (int r = 4; r < 31; ++r) g.Fx(hit + r, ChPad1 + k, FxVolSlide, 0xF2);  // fine, down 2 a row
  }
  g.Note(hit, ChArp, v[0] + 12, IStab, 40);
  g.Note(hit, ChBass, BassKey(B) - 12, IBass, 48);
  for (int r = 2; r < 20; ++r) g.Fx(hit + r, ChBass, FxVolSlide, 0xF3);
  g.Cut(hit + 20, ChBass);
  g.Note(hit, ChLead, 83, ISaw, 40);
  for (int r = 2; r < 30; ++r)
    g.Fx(hit + r, ChLead, r < 8 ? FxFineVibrato : FxVolSlide, r < 8 ? 0x44 : 0xF3);
  g.Cut(hit + 30, ChLead);
  g.Note(hit, ChEcho, 71, ILead, 16);
  for (int r = 4; r < 28; ++r) g.Fx(hit + r, ChEcho, FxVolSlide, 0xF1);
}

// Order 39: for a player that plays the module to its end, an afterglow of the final chord, a few
// soft bell notes rising through B major, then the song ends (no loop). Its first note comes at
// row 8, so the moment the demo stops the music here is quiet too.
void Ending(Grid& g) {
  const int s = At(39, 0);
  g.patterns[39] = GdmPattern{};  // nothing of the finale's echo spills in
  Tempo(g, s, 6, 135, 64);
  const int bell[] = {71, 75, 78, 83};
  for (int i = 0; i < 4; ++i) g.Note(s + 8 + 6 * i, ChArp, bell[i], IBell, 18 - 3 * i);
}

}  // namespace

std::vector<uint8_t> MakeSong() {
  Grid g;
  Intro(g);
  MainGroove(g);
  Descent(g);
  Singing(g);
  Breakdown(g);
  Drive(g);
  Climax(g);
  Finale(g);
  Ending(g);
  // Every picture and scene begins on a downbeat the ear cannot miss: its kick at full volume,
  // above the mix.
  for (int o : {1, 2, 3, 4, 11, 17, 23, 28, 34, 37}) {
    GdmCell* kick = g.Cell(At(o, 0), ChKick);
    kick->note = GdmNote(60);
    kick->sample = IKick;
    kick->volume = 64;
  }

  GdmSong song;
  song.title = "Q71";
  song.musician = "Velkor-Tandemics";
  song.pans.assign(std::begin(Pans), std::end(Pans));
  song.speed = 3;
  song.tempo = 125;
  for (int o = 0; o < OrderCount; ++o) song.orders.push_back(static_cast<uint8_t>(o));
  song.patterns = std::move(g.patterns);
  song.samples = {MakeKick(), MakeSnare(), MakeClosedHat(), MakeOpenHat(), MakeCrash(), MakeRiser(),
                  MakeTom(), MakeBass(), MakeLead(), MakePad(), MakePluck(), MakeStab(),
                  MakeSaw(), MakeBell(), MakeClap()};
  song.message =
      "Q71 - music for the demo\r\n"
      "by Velkor-Tandemics\r\n"
      "\r\n"
      "...we live, we die, we multiply...\r\n";
  return WriteGdm(song);
}
