// Container names and the command lines of the recorder's ffmpeg runs.
#include "host/output/video.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/output/aspect.h"

namespace host::video {

std::string Container(const std::string& file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || file.find('/', dot) != std::string::npos) return {};
  std::string ext = file.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (dot == 0 || file[dot - 1] == '/') return {};  // ".mp4" alone names no file
  if (ext == "mp4") return "mp4";
  if (ext == "mkv") return "matroska";
  return {};
}

std::string FileArg(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(file, ec);
  return "file:" + (ec ? file : full.string());
}

std::vector<std::string> ProbeArgs(const std::string& file) {
  return {"-v", "error", "-count_packets", "-show_entries", "stream=codec_type,codec_name,nb_read_packets,sample_rate",
          "-of", "default=nw=1", FileArg(file)};
}

std::string ScaleFilter(uint32_t width, uint32_t height) {
  const aspect::Rect r = aspect::Fit(int(width), int(height), 4, 3, true);
  std::string f = "scale=" + std::to_string(r.w) + ":" + std::to_string(r.h) + ":flags=neighbor";
  if (uint32_t(r.w) != width || uint32_t(r.h) != height)
    f += ",pad=" + std::to_string(width) + ":" + std::to_string(height) + ":" + std::to_string(r.x) +
         ":" + std::to_string(r.y) + ":black";
  return f + ",setsar=1,format=yuv420p";  // to 4:2:0 after scaling, so the pixels stay sharp
}

namespace {

std::vector<std::string> Encode(uint32_t fps, uint32_t width, uint32_t height, bool realTime) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y",
                                "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", "320x200",
                                "-framerate", std::to_string(fps), "-i", "pipe:0",
                                "-vf", ScaleFilter(width, height), "-c:v", "libx264"};
  if (realTime) {  // a window run encodes as it plays
    a.insert(a.end(), {"-preset", "ultrafast", "-crf", "18"});
  } else {
    // Each picture pixel is a 4 x 4 block of equal pixels (at the default size): 4 x 4 transforms
    // fit those blocks, and no deblocking keeps their edges sharp; trellis quantisation and a
    // second reference frame buy back size for little time. Settings measured for time, size
    // and SSIM against the PNG frames (docs/performance.md).
    a.insert(a.end(), {"-preset", "veryfast", "-crf", "25.5", "-threads", "8", "-x264-params",
                       "no-deblock=1:8x8dct=0:trellis=1:ref=2"});
  }
  return a;
}

}  // namespace

std::vector<std::string> EncodeArgs(uint32_t fps, uint32_t width, uint32_t height, bool realTime,
                                    const std::string& out) {
  std::vector<std::string> a = Encode(fps, width, height, realTime);
  a.insert(a.end(), {"-f", "matroska", FileArg(out)});
  return a;
}

namespace {

// A piece's frames read from its spool of 8-bit frames (64000 indices, then the palette as 256
// native-endian ARGB words): the input options in place of the RGB pipe's, and its filters
// start from RGB, so that the encoder is given the same pictures.
void FromSpool(std::vector<std::string>& a, const std::string& spool) {
  *std::find(a.begin(), a.end(), "rgb24") = "pal8";
  *std::find(a.begin(), a.end(), "pipe:0") = FileArg(spool);
  const auto vf = std::find(a.begin(), a.end(), "-vf") + 1;
  *vf = "format=rgb24," + *vf;
}

}  // namespace

std::vector<std::string> SegmentArgs(uint32_t fps, uint32_t width, uint32_t height,
                                     const std::string& out, const std::string& spool) {
  std::vector<std::string> a = Encode(fps, width, height, false);
  if (!spool.empty()) FromSpool(a, spool);
  // one tick a frame: the pieces join end to end with no rounding of their times
  a.insert(a.end(), {"-video_track_timescale", std::to_string(fps), "-f", "mp4", FileArg(out)});
  return a;
}

std::vector<std::string> ArchiveArgs(uint32_t fps, const std::string& out, const std::string& spool) {
  // qp 0 is lossless; libx264rgb codes the RGB planes as they are (no YUV conversion). The
  // fastest preset: at this size lossless coding is cheap, and slower presets save little
  // (docs/performance.md).
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y",
                                "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", "320x200",
                                "-framerate", std::to_string(fps), "-i", "pipe:0", "-vf", "setsar=5/6",
                                "-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast", "-threads", "1",
                                "-f", "matroska", FileArg(out)};
  if (!spool.empty()) {
    FromSpool(a, spool);
    // A piece goes into the join, whose muxer writes the file's own checksums: none in the piece.
    a.insert(a.end() - 3, {"-write_crc32", "0"});
  }
  return a;
}

std::vector<std::string> AudioArgs(uint32_t rate, uint8_t channels, const std::string& out,
                                   bool lossless) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y",
                                "-f", "s16le", "-ar", std::to_string(rate), "-ac", std::to_string(channels),
                                "-i", "pipe:0"};
  if (lossless) {
    a.insert(a.end(), {"-c:a", "flac"});
  } else {
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
  }
  a.insert(a.end(), {"-f", "matroska", FileArg(out)});
  return a;
}

std::vector<std::string> MuxArgs(const std::string& video, const std::string& audio,
                                 const std::string& container, const std::string& out,
                                 bool videoIsList) {
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  // The pieces come from encoders of one set of settings, so they share one set of parameters
  // (SPS and PPS, the file's own): no conversion of every packet to start codes with those
  // parameters put in front of each piece's key frames, and back again in the muxer (the most of
  // a join's time, and the same frames decoded).
  if (videoIsList) a.insert(a.end(), {"-f", "concat", "-safe", "0", "-auto_convert", "0"});
  a.insert(a.end(), {"-i", FileArg(video), "-i", FileArg(audio), "-map", "0:v:0", "-map", "1:a:0", "-c", "copy"});
  // bitexact: no random identifiers (Matroska's segment and track UIDs) and no date, so the same
  // run gives the same file
  a.insert(a.end(), {"-fflags", "+bitexact"});
  if (container == "mp4") {
    a.push_back("-movflags");
    a.push_back("+faststart");
  }
  a.insert(a.end(), {"-f", container, out.empty() ? "pipe:1" : FileArg(out)});
  return a;
}

std::vector<std::string> ArchiveJoinArgs(const std::string& list, uint32_t rate, uint8_t channels,
                                         const std::string& out) {
  // -nostdin: stdin is the sound, not keys for ffmpeg
  return {"-hide_banner", "-loglevel", "error", "-nostdin", "-y",
          "-f", "concat", "-safe", "0", "-auto_convert", "0", "-i", FileArg(list),
          "-f", "s16le", "-ar", std::to_string(rate), "-ac", std::to_string(channels), "-i", "pipe:0",
          "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "flac",
          "-fflags", "+bitexact", "-max_interleave_delta", "0", "-f", "matroska", FileArg(out)};
}

std::string ConcatList(const std::vector<std::string>& pieces) {
  std::string list;
  for (const std::string& piece : pieces) {
    std::string name = FileArg(piece);
    // The list is read a line at a time: a name with a line break stands as its last part alone,
    // which the concat demuxer looks for beside the list.
    if (name.find_first_of("\r\n") != std::string::npos) name = std::filesystem::path(piece).filename().string();
    list += "file '";
    for (char c : name) list += c == '\'' ? std::string("'\\''") : std::string(1, c);
    list += "'\n";
  }
  return list;
}

bool WriteConcatList(const std::string& path, const std::vector<std::string>& pieces) {
  std::ofstream list(path, std::ios::trunc);
  list << ConcatList(pieces);
  list.close();
  return bool(list);
}

}  // namespace host::video
