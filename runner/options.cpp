// Parsing the port options.
#include "runner/options.h"

#include <cerrno>
#include <cstdlib>

#include "platform/video.h"

namespace {

bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t& out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  out = v;
  return true;
}

bool ParseSeconds(const std::string& s, double& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || *end != '\0' || !(v >= 0) || v > 1e7) return false;
  out = v;
  return true;
}

}  // namespace

std::string HelpText() {
  return
      "Usage: demo [port options] [-s | -S]\n"
      "\n"
      "Velkor-Tandemics Q71, a VGA demo with music. It asks for the sound card first (a key from\n"
      "the menu); -s or -S as the first parameter also asks for the card's base port, IRQ and DMA\n"
      "channel by hand. With a display it plays in a window, otherwise (or with --headless) it\n"
      "runs without one, on a fixed-step clock, for recording and tests.\n"
      "\n"
      "Port options:\n"
      "  --help                 this text\n"
      "  --data DIR             where the data files are (default: the current directory)\n"
      "  --headless             no window: fixed-step clock, for recording and tests\n"
      "  --fps N                frames per second (default 70, the VGA refresh; 0 = as fast as\n"
      "                         possible). Motion follows the timer, so only the number of\n"
      "                         frames drawn changes\n"
      "  --fullscreen           start the window in fullscreen\n"
      "  --heap BYTES           conventional memory for the heap (default 600000)\n"
      "  --keys STRING          keys typed ahead (for example 5 to pick the Sound Blaster 16)\n"
      "  --key-at SECONDS[:CHAR] a key that arrives at that clock time (default a space)\n"
      "  --frames DIR           write every presented frame as a PNG into DIR\n"
      "  --frames-every N       keep only every N-th frame (with --frames)\n"
      "  --frame-log FILE       one tab-separated line per presented frame\n"
      "  --wav FILE             record the sound as heard\n"
      "  --record FILE          record a video with sound (.mp4 or .mkv; needs ffmpeg on PATH).\n"
      "                         Headless, the whole demo at the default size gives about\n"
      "                         100 MB (2.7 Mbit/s with the sound) and costs ffmpeg about 510\n"
      "                         CPU seconds: the frames are spooled beside the file (up to\n"
      "                         1.2 GB) and 20-second pieces encoded side by side, one encoder\n"
      "                         for every 4 cores (about a minute and 900 MB of memory on 15\n"
      "                         cores); in a window it is encoded as it plays, in a larger file\n"
      "  --record-size WxH      size of the recorded picture (default 1280x960, 4:3; other\n"
      "                         shapes get black bars)\n"
      "  --progress             show the progress line even when standard error is not a\n"
      "                         terminal (a headless recording shows it on a terminal anyway)\n"
      "  --show-fades           show the opening fade from white and the pattern flashes\n"
      "\n"
      "In the window:\n"
      "  F11 or Alt+Enter       fullscreen on / off\n"
      "  F12                    screenshot (q71-shot-NNNN.png in the current directory)\n"
      "  closing the window     ends the demo; any other key goes to the demo\n"
      "\n"
      "Examples:\n"
      "  demo --data build/data                        watch in a window with sound\n"
      "  demo --data build/data --fullscreen --fps 60  fullscreen, 60 frames a second\n"
      "  demo --data build/data -s                     set the card's port, IRQ and DMA by hand\n"
      "  demo --data build/data --record q71.mp4       watch and record at the same time\n"
      "  demo --data build/data --headless --keys 5 --record q71.mp4\n"
      "                                                render a video of the whole demo\n"
      "  demo --data build/data --headless --keys 5 --record q71.mkv --record-size 1920x1080\n"
      "                                                the same, full HD with bars at the sides\n"
      "  demo --data build/data --headless --keys 5 --frame-log log.tsv --frames out --wav q71.wav\n"
      "                                                frame log, PNG frames and the sound\n"
      "  demo --data build/data --headless --keys 5 --key-at 3\n"
      "                                                a key after 3 s: the rest runs one frame each\n";
}

std::optional<PortOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  PortOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      o.params.push_back(a);
      continue;
    }
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto number = [&](uint64_t max, uint64_t& out) {
      std::string v;
      if (!value(v)) return false;
      if (!ParseUnsigned(v, max, out)) {
        error = "bad value for " + a + ": " + v;
        return false;
      }
      return true;
    };
    uint64_t n = 0;
    std::string v;
    if (a == "--help") {
      o.help = true;
    } else if (a == "--headless") {
      o.frame.headless = true;
    } else if (a == "--fullscreen") {
      o.frame.fullscreen = true;
    } else if (a == "--show-fades") {
      o.showFades = true;
    } else if (a == "--data") {
      if (!value(o.dataDir)) return std::nullopt;
    } else if (a == "--heap") {
      if (!number(0xFFFFFFFFull, n)) return std::nullopt;
      o.heapBytes = uint32_t(n);
    } else if (a == "--fps") {
      if (!number(1000, n)) return std::nullopt;
      o.frame.fps = uint32_t(n);
    } else if (a == "--keys") {
      if (!value(o.keys)) return std::nullopt;
    } else if (a == "--key-at") {
      if (!value(v)) return std::nullopt;
      const size_t colon = v.find(':');
      double at = 0;
      uint8_t ch = ' ';
      if (colon != std::string::npos) {
        if (v.size() != colon + 2) {
          error = "bad value for --key-at: " + v + " (SECONDS or SECONDS:CHAR)";
          return std::nullopt;
        }
        ch = uint8_t(v[colon + 1]);
      }
      if (!ParseSeconds(v.substr(0, colon), at)) {
        error = "bad value for --key-at: " + v + " (SECONDS or SECONDS:CHAR)";
        return std::nullopt;
      }
      o.keysAt.emplace_back(at, ch);
    } else if (a == "--frames") {
      if (!value(o.frame.framesDir)) return std::nullopt;
    } else if (a == "--frames-every") {
      if (!number(1000000, n) || n == 0) {
        if (error.empty()) error = "bad value for --frames-every: must be 1 or more";
        return std::nullopt;
      }
      o.frame.framesEvery = uint32_t(n);
    } else if (a == "--frame-log") {
      if (!value(o.frame.frameLog)) return std::nullopt;
    } else if (a == "--wav") {
      if (!value(o.frame.wavFile)) return std::nullopt;
    } else if (a == "--record") {
      if (!value(o.frame.recordFile)) return std::nullopt;
      if (platform::video::Container(o.frame.recordFile).empty()) {
        error = "bad value for --record: " + o.frame.recordFile + " (the name must end in .mp4 or .mkv)";
        return std::nullopt;
      }
    } else if (a == "--progress") {
      o.frame.progress = true;
    } else if (a == "--record-size") {
      if (!value(v)) return std::nullopt;
      const size_t x = v.find('x');
      uint64_t w = 0, h = 0;
      if (x == std::string::npos || !ParseUnsigned(v.substr(0, x), 8192, w) ||
          !ParseUnsigned(v.substr(x + 1), 8192, h) || w < 16 || h < 16 || w % 2 || h % 2) {
        error = "bad value for --record-size: " + v + " (WxH, even numbers, for example 1280x960)";
        return std::nullopt;
      }
      o.frame.recordWidth = uint32_t(w);
      o.frame.recordHeight = uint32_t(h);
    } else {
      error = "unknown option " + a + " (see --help)";
      return std::nullopt;
    }
  }
  return o;
}
