// --archive on a real run: a whole scene (the twin balls, then the closing) recorded beside its
// PNG frames and its WAV. Decoded, every picture of the archive is the PNG of that frame, byte
// for byte, in order; the sound is the WAV's samples; the file says 320 x 200 shown at 4:3.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "program/program.h"
#include "tests/support/paths.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HaveFfmpeg;
using testsupport::Shell;

constexpr size_t FrameBytes = 320 * 200 * 3;

std::vector<uint8_t> PngRgb(const fs::path& f) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> rgb;
  if (!png_image_begin_read_from_file(&img, f.c_str())) return rgb;
  img.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
  return rgb;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Archive, EveryPictureIsThePngOfItsFrameAndTheSoundIsTheWav) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg / ffprobe not installed";
  const fs::path dir = fs::temp_directory_path() / ("q71_archive_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string archive = (dir / "q71.mkv").string();
  platform::console::SetEcho(false);
  ::testing::internal::CaptureStderr();
  const int code = DemoMain({"--headless", "--keys", "5", "--start", "7", "--data", std::string(DEMO_BINARY_DIR) + "/data",
                             "--archive", archive, "--frames", (dir / "frames").string(), "--wav",
                             (dir / "q71.wav").string()});
  ::testing::internal::GetCapturedStderr();
  platform::console::TakeTranscript();
  ASSERT_EQ(code, 0);

  auto probe = [&](const std::string& what) {
    return Shell("ffprobe -v error " + what + " -of default=nw=1:nk=1 '" + archive + "'");
  };
  EXPECT_EQ(probe("-select_streams v:0 -show_entries stream=codec_name,width,height,sample_aspect_ratio,"
                  "display_aspect_ratio,r_frame_rate"),
            "h264\n320\n200\n5:6\n4:3\n70/1\n");
  EXPECT_EQ(probe("-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels"), "flac\n44100\n2\n");

  std::vector<fs::path> pngs;
  for (const auto& e : fs::directory_iterator(dir / "frames")) pngs.push_back(e.path());
  std::sort(pngs.begin(), pngs.end());
  ASSERT_GT(pngs.size(), 1000u);  // the whole scene and the closing

  FILE* decoded = popen(("ffmpeg -v error -i '" + archive + "' -map 0:v:0 -f rawvideo -pix_fmt rgb24 pipe:1").c_str(), "r");
  ASSERT_NE(decoded, nullptr);
  std::vector<uint8_t> frame(FrameBytes);
  size_t frames = 0, differing = 0;
  std::string first;
  while (fread(frame.data(), 1, FrameBytes, decoded) == FrameBytes) {
    if (frames < pngs.size() && PngRgb(pngs[frames]) != frame) {
      if (differing++ == 0) first = pngs[frames].filename().string();
    }
    ++frames;
  }
  pclose(decoded);
  EXPECT_EQ(frames, pngs.size());
  EXPECT_EQ(differing, 0u) << "the first: " << first;

  // The sound: the WAV's samples (after its 44-byte header), as far as the picture reaches.
  const std::string track = Shell("ffmpeg -v error -i '" + archive + "' -map 0:a -f s16le pipe:1");
  const std::string wav = ReadAll(dir / "q71.wav").substr(44);
  const size_t reach = frames * 44100 / 70 * 4;
  EXPECT_EQ(track.size(), reach);
  const size_t n = std::min({track.size(), wav.size(), reach});
  ASSERT_GT(n, 44100u * 4);
  EXPECT_TRUE(track.compare(0, n, wav, 0, n) == 0) << "the sound differs from the WAV";
  fs::remove_all(dir);
}

}  // namespace
