// Parsing the port options.
#include "program/options.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>

#include "host/output/video.h"
#include "timeline/timeline.h"

namespace {

// Numbers are decimal digits and nothing else: no sign, no spaces, no other base.
bool Digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t& out) {
  if (!Digits(s)) return false;
  const std::string value = s.substr(std::min(s.find_first_not_of('0'), s.size() - 1));  // "0007" is 7
  if (value.size() > 19) return false;
  const uint64_t v = std::stoull(value);
  if (v > max) return false;
  out = v;
  return true;
}

// Seconds: decimal digits with an optional fraction ("3", "2.5", "0.25").
bool ParseSeconds(const std::string& s, double& out) {
  const size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "0" : s.substr(dot + 1);
  if (!Digits(whole) || !Digits(fraction) || whole.size() > 8) return false;
  const double v = std::strtod(s.c_str(), nullptr);
  if (v > 1e7) return false;
  out = v;
  return true;
}

// A moment of the show: MINUTES:SECONDS (seconds below 60, a fraction allowed) or SECONDS (of
// more than one character: a single digit is a scene).
bool ParseMoment(const std::string& s, double& out) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos) return ParseSeconds(s, out);
  const std::string minutes = s.substr(0, colon);
  double seconds = 0;
  if (!Digits(minutes) || minutes.size() > 4 || !ParseSeconds(s.substr(colon + 1), seconds) ||
      seconds >= 60 || s.size() < colon + 3 || s[colon + 2] == ':' || s[colon + 1] == '.')
    return false;
  out = std::strtod(minutes.c_str(), nullptr) * 60 + seconds;
  return true;
}

}  // namespace

std::string HelpText() {
  return
      "Usage: q71 [port options] [--] [-s | -S]\n"
      "       q71 --version\n"
      "\n"
      "Velkor-Tandemics Q71, a VGA demo with music. It asks for the sound card first (a key from\n"
      "the menu); -s or -S as the first parameter also asks for the card's base port, IRQ and DMA\n"
      "channel by hand. With a display it plays in a window, otherwise (or with --headless) it\n"
      "runs without one, on a fixed-step clock, for recording and tests.\n"
      "\n"
      "Port options:\n"
      "  --help                 this text\n"
      "  --version              the version, the extended type and the optional parts\n"
      "  --data DIR             where the data files are (default: the current directory when\n"
      "                         it holds dj2.gdm, otherwise the data pack installed with the\n"
      "                         program, ../share/games/q71 from the program's folder)\n"
      "  --headless             no window: fixed-step clock, for recording and tests\n"
      "  --fps N                frames per second, 0 to 1000 (default 70, the VGA refresh; 0 =\n"
      "                         as fast as possible). Motion follows the timer, so only the\n"
      "                         number of frames drawn changes\n"
      "  --fullscreen           start the window in fullscreen\n"
      "  --heap BYTES           conventional memory for the heap (default 600000; 1 or more)\n"
      "  --cores N              cores a headless run without --record makes its frames on, 1 to\n"
      "                         6 (default 1; more are faster only on a machine with idle\n"
      "                         cores); the frames are the same whatever the number. Other runs\n"
      "                         use one\n"
      "  --keys STRING          keys typed ahead (for example 5 to pick the Sound Blaster 16)\n"
      "  --key-at SECONDS[:CHAR] a key that arrives at that clock time (default a space)\n"
      "  --frames DIR           write every presented frame as a PNG into DIR; the frames of an\n"
      "                         earlier run there (frameNNNNNN.png) give way to the new set\n"
      "  --frames-every N       keep only every N-th frame (with --frames)\n"
      "  --frame-log FILE       one tab-separated line per presented frame\n"
      "  --wav FILE             record the sound as heard\n"
      "  --record FILE          record a video with sound (.mp4 or .mkv; needs ffmpeg on PATH).\n"
      "                         Headless, the whole demo at the default size gives about\n"
      "                         180 MB (5.0 Mbit/s with the sound) and costs ffmpeg about 350\n"
      "                         CPU seconds: the frames are spooled beside the file (91 MB a\n"
      "                         piece, about 540 MB on 15 cores) and 20-second pieces encoded\n"
      "                         side by side, one encoder for every 4 cores (about 38 seconds\n"
      "                         on 13 cores, 900 MB of memory on 15); in a window it is encoded as\n"
      "                         it plays, in a larger file. Refused before the run when the\n"
      "                         disk has not the room it needs at once, worked out from the\n"
      "                         frames recorded (--start, --fps): the whole demo about 750 MB,\n"
      "                         from the closing about 35 MB\n"
      "  --record-size WxH      size of the recorded picture (needs --record; default 1280x960,\n"
      "                         4:3, each side even, 16 to 8192; other shapes get black bars)\n"
      "  --archive FILE         record an exact video with sound (.mkv; needs ffmpeg on PATH):\n"
      "                         every 320x200 picture as the demo made it (lossless H.264 in\n"
      "                         RGB, shown 4:3) and the sound in FLAC. Headless, the whole demo\n"
      "                         gives about 1.0 GB in about 6 seconds on four cores, 11 on\n"
      "                         two (about 21 CPU seconds with the demo's own) and needs\n"
      "                         about 2.3 GB of room at once (the spool, the pieces and the\n"
      "                         copy they are joined into from the run's start on); the\n"
      "                         same bytes from run to run, never changed by --reduce-flashing\n"
      "  --progress             show the progress line even when standard error is not a\n"
      "                         terminal (a headless recording shows it on a terminal anyway)\n"
      "  --show-fades           show the opening fade from white and the pattern flashes\n"
      "  --start WHERE          start at scene 1 to 7 (in timeline order), at closing, or at a\n"
      "                         moment of the show: minutes and seconds (2:31.5) or seconds\n"
      "                         (151.5; one digit is a scene), from the first frame at or\n"
      "                         after it. From there every frame, palette, tick and the\n"
      "                         music's position are the full run's. The first jump plays the\n"
      "                         way unseen and unheard at full speed (about a whole headless\n"
      "                         run) and keeps the states it passes (scene starts, and every\n"
      "                         20 s within most scenes; about 2 MB) in\n"
      "                         ${XDG_CACHE_HOME:-~/.cache}/q71; later jumps go on from the\n"
      "                         nearest one before: a scene or a moment in about 0.2 s.\n"
      "                         Remove that folder to drop them\n"
      "  --save-states DIR      write the states of every scene start into DIR (the page's data\n"
      "                         pack takes them: scripts/web)\n"
      "  --fixed-clock          a window run on the fixed-step clock, paced to the frame rate:\n"
      "                         the same frames as a headless run; the music is not heard\n"
      "  --reduce-flashing      hold or dim frames as they are shown and recorded, so that the\n"
      "                         picture flashes at most three times a second (the demo itself,\n"
      "                         its frame log and --archive stay the same)\n"
      "\n"
      "Each option is taken once (--key-at as often as wanted); -- ends the port options, and\n"
      "any word other than one -s or -S is refused.\n"
      "\n"
      "Photosensitivity warning: played as it was made, the demo flashes the whole screen up\n"
      "to about twenty times a second in several scenes. Use --reduce-flashing if flashing\n"
      "light may harm you or your viewers.\n"
      "\n"
      "In the window:\n"
      "  F11 or Alt+Enter       fullscreen on / off\n"
      "  F12                    screenshot (q71-shot-NNNN.png in the current directory)\n"
      "  Pause or F9            pause (clock, music and picture stand still) / go on\n"
      "  closing the window     ends the demo; any other key goes to the demo\n"
      "\n"
      "Outputs (--frames, --frame-log, --wav, --record, --archive, screenshots) are written under\n"
      "a temporary name and replace an old file only when the run ends normally; a FIFO or a\n"
      "device is written straight through (an MP4 is refused there). Temporary files a killed run\n"
      "left are removed by the next run there; a live run's (its lock held) never are.\n"
      "\n"
      "Exit codes: 0 normal end and sound errors, 1 the engine's fatal errors, 2 a bad option or an\n"
      "output that cannot be written, 128 + N after signal N (Ctrl+C: 130, Ctrl+\\: 131),\n"
      "otherwise the run-time error number (203 heap overflow, 100 read error).\n"
      "\n"
      "Examples:\n"
      "  q71                                         watch in a window with sound\n"
      "  q71 --fullscreen --fps 60                   fullscreen, 60 frames a second\n"
      "  q71 -s                                      set the card's port, IRQ and DMA by hand\n"
      "  q71 --record q71.mp4                        watch and record at the same time\n"
      "  q71 --headless --keys 5 --record q71.mp4    render a video of the whole demo\n"
      "  q71 --headless --keys 5 --record q71.mkv --record-size 1920x1080\n"
      "                                              the same, full HD with bars at the sides\n"
      "  q71 --headless --keys 5 --archive q71-exact.mkv\n"
      "                                              every picture and the sound, losslessly\n"
      "  q71 --headless --keys 5 --frame-log log.tsv --frames out --wav q71.wav\n"
      "                                              frame log, PNG frames and the sound\n"
      "  q71 --headless --keys 5 --key-at 3          a key after 3 s: the rest runs one frame each\n"
      "  q71 --start 5                               watch from the fifth scene on\n"
      "  q71 --start 2:31.5                          watch from 2 minutes 31.5 seconds on\n"
      "  q71 --data DIR                              the demo's files from DIR\n";
}

std::optional<PortOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  PortOptions o;
  // Each option taken so far, with its value (none for a switch), to refuse it a second time.
  std::map<std::string, std::optional<std::string>> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {  // the end of the port's options: the rest is the demo's
      o.params.insert(o.params.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
      break;
    }
    if (a.rfind("--", 0) != 0) {
      o.params.push_back(a);
      continue;
    }
    if (const auto first = given.find(a); first != given.end() && a != "--key-at") {
      error = a + " given twice";
      if (first->second && i + 1 < args.size())
        error += " (" + *first->second + ", then " + args[i + 1] + ")";
      error += "; each option once, only --key-at may be repeated";
      return std::nullopt;
    }
    const size_t optionAt = i;
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto name = [&](std::string& out) {  // a file or directory name: never empty
      if (!value(out)) return false;
      if (out.empty()) {
        error = "bad value for " + a + ": an empty name" + (a == "--data" ? " (. is the current directory)" : "");
        return false;
      }
      return true;
    };
    auto number = [&](uint64_t max, uint64_t& out) {
      std::string v;
      if (!value(v)) return false;
      if (!ParseUnsigned(v, max, out)) {
        error = "bad value for " + a + ": '" + v + "' (a whole number in decimal, at most " +
                std::to_string(max) + ")";
        return false;
      }
      return true;
    };
    // A number from 1 to max; `zero` is what the message says of a 0.
    auto count = [&](uint64_t max, const char* zero, uint64_t& out) {
      if (!number(max, out)) return false;
      if (out == 0) {
        error = "bad value for " + a + ": " + zero;
        return false;
      }
      return true;
    };
    uint64_t n = 0;
    std::string v;
    if (a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--headless") {
      o.run.headless = true;
    } else if (a == "--fullscreen") {
      o.run.fullscreen = true;
    } else if (a == "--show-fades") {
      o.showFades = true;
    } else if (a == "--fixed-clock") {
      o.run.fixedClock = true;
    } else if (a == "--start") {
      if (!value(v)) return std::nullopt;
      if (v == "closing") {
        o.run.startScene = ClosingScene;
      } else if (v.size() == 1 && v[0] >= '1' && v[0] <= '7') {
        o.run.startScene = TimelineScenes[size_t(v[0] - '1')].name;
      } else if (v.size() == 1 || !ParseMoment(v, o.run.startSeconds)) {  // one digit names a scene
        error = "bad value for --start: " + v +
                " (a scene from 1 to 7, closing, or a moment of the show: minutes and seconds such "
                "as 2:31.5, or seconds such as 151.5)";
        return std::nullopt;
      }
    } else if (a == "--reduce-flashing") {
      o.run.reduceFlashing = true;
    } else if (a == "--data") {
      if (!name(o.dataDir)) return std::nullopt;
    } else if (a == "--heap") {
      if (!count(0xFFFFFFFFull, "0 (a number of bytes, 1 or more)", n)) return std::nullopt;
      o.heapBytes = uint32_t(n);
    } else if (a == "--cores") {
      if (!count(6, "0 (a number of cores from 1 to 6)", n)) return std::nullopt;
      o.cores = int(n);
    } else if (a == "--fps") {
      if (!number(1000, n)) return std::nullopt;
      o.run.fps = uint32_t(n);
    } else if (a == "--keys") {
      if (!value(o.keys)) return std::nullopt;
    } else if (a == "--key-at") {
      if (!value(v)) return std::nullopt;
      const size_t colon = v.find(':');
      double at = 0;
      uint8_t ch = ' ';
      if (colon != std::string::npos) {
        if (v.size() != colon + 2) {
          error = "bad value for --key-at: '" + v + "' (SECONDS or SECONDS:CHAR, seconds in decimal such as 2.5)";
          return std::nullopt;
        }
        ch = uint8_t(v[colon + 1]);
      }
      if (!ParseSeconds(v.substr(0, colon), at)) {
        error = "bad value for --key-at: '" + v + "' (SECONDS or SECONDS:CHAR, seconds in decimal such as 2.5)";
        return std::nullopt;
      }
      o.keysAt.emplace_back(at, ch);
    } else if (a == "--frames") {
      if (!name(o.run.framesDir)) return std::nullopt;
    } else if (a == "--frames-every") {
      if (!count(1000000, "must be 1 or more", n)) return std::nullopt;
      o.run.framesEvery = uint32_t(n);
    } else if (a == "--save-states") {
      if (!name(o.run.saveStates)) return std::nullopt;
    } else if (a == "--frame-log") {
      if (!name(o.run.frameLog)) return std::nullopt;
    } else if (a == "--wav") {
      if (!name(o.run.wavFile)) return std::nullopt;
    } else if (a == "--record") {
      if (!name(o.run.recordFile)) return std::nullopt;
      if (host::video::Container(o.run.recordFile).empty()) {
        error = "bad value for --record: " + o.run.recordFile + " (the name must end in .mp4 or .mkv)";
        return std::nullopt;
      }
    } else if (a == "--archive") {
      if (!name(o.run.archiveFile)) return std::nullopt;
      if (host::video::Container(o.run.archiveFile) != "matroska") {
        error = "bad value for --archive: " + o.run.archiveFile + " (the archive is Matroska: the name must end in .mkv)";
        return std::nullopt;
      }
    } else if (a == "--progress") {
      o.run.progress = true;
    } else if (a == "--record-size") {
      if (!value(v)) return std::nullopt;
      const size_t x = v.find('x');
      uint64_t w = 0, h = 0;
      if (x == std::string::npos || !ParseUnsigned(v.substr(0, x), 8192, w) ||
          !ParseUnsigned(v.substr(x + 1), 8192, h) || w < 16 || h < 16 || w % 2 || h % 2) {
        error = "bad value for --record-size: " + v + " (WxH, even numbers from 16 to 8192, for example 1280x960)";
        return std::nullopt;
      }
      o.run.recordWidth = uint32_t(w);
      o.run.recordHeight = uint32_t(h);
    } else {
      error = "unknown option " + a + " (see --help)";
      return std::nullopt;
    }
    given[a] = i > optionAt ? std::optional<std::string>(args[i]) : std::nullopt;
  }
  if (o.help || o.version) return o;
  // An option that only tunes another one would be dropped without a word.
  if (given.count("--frames-every") && o.run.framesDir.empty()) {
    error = "--frames-every has no effect without --frames";
    return std::nullopt;
  }
  if (given.count("--record-size") && o.run.recordFile.empty()) {
    error = "--record-size has no effect without --record" +
            std::string(o.run.archiveFile.empty() ? "" : " (an archive is always 320x200)");
    return std::nullopt;
  }
  // The demo reads one parameter, the first: -s or -S asks for the card's settings.
  for (size_t k = 0; k < o.params.size(); ++k) {
    const std::string& p = o.params[k];
    if (k == 0 && (p == "-s" || p == "-S")) continue;
    error = "unexpected parameter '" + p +
            "' (the demo takes one, -s or -S; port options begin with --, see --help)";
    return std::nullopt;
  }
  return o;
}
