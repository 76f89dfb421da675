// The pieces of video recording that can be checked without running ffmpeg: the container named
// by a file's extension, finding ffmpeg, and the command lines of the recorder's ffmpeg runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host::video {

// "mp4" or "matroska" for a name ending in .mp4 or .mkv (any case); empty for anything else.
std::string Container(const std::string& file);

// The ffmpeg program on PATH (the first executable one), or empty.
std::string FindFfmpeg();
// The ffprobe beside `ffmpeg`, else the first on PATH, or empty.
std::string FindFfprobe(const std::string& ffmpeg);
// The one line that says `program` ("ffmpeg", "ffprobe") was not found where the two above look,
// that `option` needs it, and (where no system package brings it) what to install.
std::string NotFound(const std::string& program, const std::string& option);
// A file's name as ffmpeg and ffprobe are to read it: absolute, with the "file:" protocol, so no
// name is taken for an option ("-d/x.mkv"), another protocol ("pipe:", "concat:") or a URL's
// query or fragment ("#", "?"). Every builder below passes its files through it.
std::string FileArg(const std::string& file);

// ffprobe's arguments that count the packets of every stream of `file` (with each stream's type
// and sample rate), one "key=value" a line.
std::vector<std::string> ProbeArgs(const std::string& file);

// First pass: raw 320 x 200 RGB frames at `fps` on stdin, H.264 (yuv420p) into `out` (Matroska),
// scaled by nearest neighbour to the largest 4:3 picture inside width x height and padded with
// black to that size. `realTime` trades size for speed (a window run encodes as it plays).
std::vector<std::string> EncodeArgs(uint32_t fps, uint32_t width, uint32_t height, bool realTime,
                                    const std::string& out);
// With `spool`, SegmentArgs and ArchiveArgs read the piece's frames from that file of 8-bit
// frames (64000 palette indices, then the palette as 256 native-endian ARGB words) in place of
// stdin, made RGB before any other filter.
// The same for one piece of a run that is not watched: the raw frames on stdin,
// the piece written into `out` as MP4 with one time tick a frame, so that pieces join exactly.
std::vector<std::string> SegmentArgs(uint32_t fps, uint32_t width, uint32_t height,
                                     const std::string& out, const std::string& spool = {});
// The archive's picture: raw 320 x 200 RGB frames at `fps` on stdin, kept exactly (H.264
// without loss, in RGB) with the pixel aspect of the VGA's 320 x 200 on a 4:3 screen (5:6), into
// `out` as Matroska. Used for the pieces of an unwatched run and live in a window run alike.
std::vector<std::string> ArchiveArgs(uint32_t fps, const std::string& out,
                                     const std::string& spool = {});
// The scale (and pad) filter of the first pass.
std::string ScaleFilter(uint32_t width, uint32_t height);

// Sound, encoded while the picture is: raw interleaved 16-bit samples on stdin, AAC (FLAC when
// `lossless`) into `out` (Matroska).
std::vector<std::string> AudioArgs(uint32_t rate, uint8_t channels, const std::string& out,
                                   bool lossless = false);

// Last pass: the encoded picture and sound copied into `out` as `container` (empty `out`: into
// stdout), the same bytes from run to run (no random identifiers, no date). With `videoIsList`,
// `video` is a list of pieces (ffmpeg's concat list, see ConcatList) joined in its order.
std::vector<std::string> MuxArgs(const std::string& video, const std::string& audio,
                                 const std::string& container, const std::string& out,
                                 bool videoIsList = false);
// The join of an archive begun with its run: the pieces of `list` (each named by a FIFO, a
// piece given while later ones are encoded) copied, and the sound, raw interleaved 16-bit samples
// on stdin as the run makes them, encoded into FLAC there (so the file's FLAC header holds the
// sample count and MD5, written when the sound ends), into `out` as Matroska. The muxer waits for
// both streams at every step (no sound written ahead of the pictures however late a piece
// comes), so the file is the same bytes whatever the timing.
std::vector<std::string> ArchiveJoinArgs(const std::string& list, uint32_t rate, uint8_t channels,
                                         const std::string& out);
// ffmpeg's concat list of `pieces`, in order: a `file` line for each, the name as FileArg gives
// it in single quotes (a quote inside written '\''); a name with a line break, which the list
// cannot hold, stands as its last part alone, found beside the list.
std::string ConcatList(const std::vector<std::string>& pieces);
// Writes ConcatList(pieces) into the file `path` (made or emptied); false when it cannot.
bool WriteConcatList(const std::string& path, const std::vector<std::string>& pieces);

}  // namespace host::video
