// --reduce-flashing on a real run: the frame log (what the demo computes) is the same with and
// without it, and the pictures it shows and writes flash at most three times in any one second.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/flash/flash.h"
#include "host/run/run.h"
#include "platform/console.h"
#include "platform/vga.h"
#include "program/program.h"
#include "tests/e2e/run_helpers.h"

namespace {

namespace fs = std::filesystem;

// The luminance of each picture shown, as the frame end after it finds it.
std::vector<double> Shown;
void Observe(const char*) {
  const bool graph = platform::vga::Mode() == platform::vga::GraphMode;
  Shown.push_back(graph ? host::flash::MeanLuminance(host::flash::Memory(), host::flash::Dac()) : 0);
}

// The run until a key at 40 s: the opening pictures and most of the glow scene, whose palette
// flickers brighter one frame in four and which blends the light map in one frame in ten.
std::vector<double> Demo(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"--headless", "--keys", "5", "--key-at", "40", "--data",
                                   std::string(DEMO_BINARY_DIR) + "/data"};
  args.insert(args.end(), extra.begin(), extra.end());
  Shown.clear();
  host::run::SetFrameObserver(&Observe);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DemoMain(args), 0);
  ::testing::internal::GetCapturedStderr();
  host::run::SetFrameObserver(nullptr);
  platform::console::TakeTranscript();
  Shown.erase(Shown.begin());  // before the first frame
  return Shown;
}

// Mean relative luminance (linear light) of each PNG frame, in frame order.
std::vector<double> Luminances(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  double lin[256];
  for (int i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    lin[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  std::vector<double> out;
  std::vector<uint8_t> rgb(320 * 200 * 3);
  for (const fs::path& f : files) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, f.c_str())) break;
    img.format = PNG_FORMAT_RGB;
    EXPECT_EQ(img.width * img.height, 64000u);
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) break;
    double sum = 0;
    for (size_t p = 0; p < rgb.size(); p += 3)
      sum += 0.2126 * lin[rgb[p]] + 0.7152 * lin[rgb[p + 1]] + 0.0722 * lin[rgb[p + 2]];
    out.push_back(sum / 64000);
  }
  return out;
}

// The most flashes (pairs of changes of a tenth, dark side below 0.8) in any 70 frames.
int WorstSecond(const std::vector<double>& lum) {
  host::flash::ChangeCounter c(0.1, 0.8);
  std::vector<size_t> at;
  for (size_t i = 0; i < lum.size(); ++i)
    if (c.Take(lum[i])) at.push_back(i);
  int worst = 0;
  for (size_t a = 0, b = 0; b < at.size(); ++b) {
    while (at[b] - at[a] >= 70) ++a;
    worst = std::max(worst, int(b - a + 1) / 2);
  }
  return worst;
}

}  // namespace

TEST(ReduceFlashing, SameFrameLogAtMostThreeFlashesASecondInWhatIsShownAndWritten) {
  const fs::path dir = e2e::TempDir("reduce_flashing");
  const std::vector<double> plain = Demo({"--frame-log", (dir / "plain.tsv").string()});
  const std::vector<double> reduced = Demo({"--reduce-flashing", "--frame-log", (dir / "reduced.tsv").string(),
                                            "--frames", (dir / "png").string(), "--frames-every", "10"});
  EXPECT_EQ(e2e::ReadFile(dir / "plain.tsv"), e2e::ReadFile(dir / "reduced.tsv"));
  ASSERT_GT(plain.size(), 2700u);
  ASSERT_EQ(plain.size() + 1, reduced.size() + 1);
  EXPECT_GT(WorstSecond(plain), 3);  // the demo as it is flashes more often
  EXPECT_LE(WorstSecond(reduced), 3);
  // The PNG frames (1, 11, 21, ...) are the pictures shown.
  const std::vector<double> png = Luminances(dir / "png");
  ASSERT_GT(png.size(), 270u);
  for (size_t k = 0; k + 1 < png.size(); ++k) ASSERT_NEAR(png[k], reduced[k * 10], 1e-9) << "frame " << k * 10 + 1;
  fs::remove_all(dir);
}
