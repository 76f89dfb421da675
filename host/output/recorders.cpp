// The headless recorders: PNG frames, the frame log and the WAV of the sound.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/output/output.h"
#include "host/output/recorder.h"

namespace host::output {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t UnknownLength = 0xFFFFFFFFu;  // WAV size fields of a stream

std::string Hex8(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

// A picture as the bytes of a PNG file (empty when it cannot be encoded).
std::vector<uint8_t> EncodePng(const uint8_t* rgb, uint32_t width, uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> png(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = png.size();
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb, 0, nullptr)) size = 0;
  png.resize(size);
  return png;
}

// Every kept frame as a PNG file in the directory. The files are written under temporary names
// and all take their places at the end, so an interrupted run changes nothing there; the frames
// of an earlier run there (frameNNNNNN.png) are the old output this one replaces, so those the
// new set does not overwrite are removed then. Other files stay.
class PngRecorder final : public Recorder {
 public:
  PngRecorder(std::string dir, uint32_t every) : dir_(std::move(dir)), every_(every ? every : 1) {
    std::error_code ec;
    for (fs::path p = fs::absolute(dir_, ec); !ec && p != p.parent_path() && !fs::exists(p, ec);
         p = p.parent_path())
      created_.push_back(p);  // the levels made here, deepest first
    fs::create_directories(dir_, ec);
    if (!fs::is_directory(dir_))
      throw std::runtime_error("cannot create the frames directory " + dir_ +
                               (ec ? ": " + ec.message() : ": not a directory"));
    // Whether frames can be written there shows now, not after the first frame.
    output::File probe(Path(1), "frame");
  }
  ~PngRecorder() override {
    frames_.clear();  // the temporary files
    if (committed_) return;
    std::error_code ec;
    for (const fs::path& p : created_) fs::remove(p, ec);  // only while empty
  }
  void Frame(const FrameInfo& info) override {
    if ((info.frame - 1) % every_ != 0) return;
    const std::string path = Path(info.frame);
    const std::vector<uint8_t> png = EncodePng(info.rgb, 320, 200);
    if (png.empty()) throw std::runtime_error("cannot encode the frame " + path);
    auto file = std::make_unique<output::File>(path, "frame");
    file->Write(png.data(), png.size());
    file->Close(false);  // synced all at once at the end
    frames_.push_back(std::move(file));
  }
  void Complete() override {
    if (!frames_.empty()) output::SyncFileSystem(dir_, "frames directory");
  }
  void Commit() override {
    std::set<std::string> written;
    for (auto& f : frames_) {
      f->Commit(false);
      written.insert(fs::path(f->Name()).filename().string());
    }
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code quiet;  // a file that cannot go stays
      if (IsFrameName(name) && !written.count(name) && it->symlink_status(quiet).type() == fs::file_type::regular)
        fs::remove(it->path(), quiet);
    }
    output::SyncFileSystem(dir_, "frames directory");
    committed_ = true;
  }

 private:
  // frame, at least six digits, .png: the name of a frame's file.
  static bool IsFrameName(const std::string& name) {
    const size_t digits = name.size() - std::min(name.size(), size_t(9));
    return name.size() >= 15 && name.compare(0, 5, "frame") == 0 && name.compare(name.size() - 4, 4, ".png") == 0 &&
           name.find_first_not_of("0123456789", 5) == 5 + digits;
  }

  std::string Path(uint64_t frame) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06llu.png", static_cast<unsigned long long>(frame));
    return (fs::path(dir_) / name).string();
  }

  std::string dir_;
  uint32_t every_;
  std::vector<fs::path> created_;
  std::vector<std::unique_ptr<output::File>> frames_;
  bool committed_ = false;
};

class FrameLog final : public Recorder {
 public:
  explicit FrameLog(const std::string& file) : out_(file, "frame log") {
    const std::string header = "frame\ttime\tscene\torder\trow\tticks\tscreen_crc\tdac_crc\n";
    out_.Write(header.data(), header.size());
  }
  void Frame(const FrameInfo& i) override {
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%llu\t%.6f\t%s\t%d\t%d\t%lu\t%s\t%s\n",
                                static_cast<unsigned long long>(i.frame), i.time, i.scene, int(i.order),
                                int(i.row), static_cast<unsigned long>(i.ticks), Hex8(i.screenCrc).c_str(),
                                Hex8(i.dacCrc).c_str());
    out_.Write(line, size_t(std::clamp(n, 0, int(sizeof line) - 1)));
  }
  void Complete() override { out_.Close(); }
  void Commit() override { out_.Commit(); }

 private:
  output::File out_;
};

// A canonical 44-byte WAV header of 16-bit samples; `data` = bytes of sound (all ones: unknown,
// for a stream).
std::array<uint8_t, 44> WavHeader(uint32_t rate, uint8_t channels, uint32_t data) {
  std::array<uint8_t, 44> h = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                               ' ', 16,  0,   0,   0,  1, 0,   0,   0,   0,   0,   0,   0,   0,   0,
                               0,   0,   0,   0,   16, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
  auto put32 = [&](int at, uint32_t v) {
    for (int k = 0; k < 4; ++k) h[size_t(at + k)] = uint8_t(v >> (8 * k));
  };
  put32(4, data == UnknownLength ? UnknownLength : 36 + data);
  h[22] = channels;
  put32(24, rate);
  put32(28, rate * channels * 2);
  h[32] = uint8_t(channels * 2);
  put32(40, data);
  return h;
}

class WavRecorder final : public Recorder {
 public:
  explicit WavRecorder(const std::string& file) : out_(file, "sound file") {}
  void Frame(const FrameInfo&) override {}
  void Audio(const int16_t* samples, uint32_t frames, uint32_t rate, uint8_t channels) override {
    if (rate_ == 0) {
      rate_ = rate;
      channels_ = channels;
      WriteHeader(UnknownLength);  // the sizes are set at the end (a stream keeps these)
    }
    if (rate != rate_ || channels != channels_) return;  // one format per file
    out_.Write(samples, size_t(frames) * channels * 2);
    bytes_ += uint64_t(frames) * channels * 2;
  }
  void Complete() override {
    if (rate_ == 0) {  // no sound at all
      rate_ = 44100;
      channels_ = 2;
      WriteHeader(UnknownLength);
    }
    if (!out_.Stream()) {
      const uint32_t data = bytes_ > 0xFFFFFFD0u ? 0xFFFFFFD0u : uint32_t(bytes_);
      const auto h = WavHeader(rate_, channels_, data);
      out_.WriteAt(0, h.data(), h.size());
    }
    out_.Close();
  }
  void Commit() override { out_.Commit(); }

 private:
  void WriteHeader(uint32_t data) {
    const auto h = WavHeader(rate_, channels_, data);
    out_.Write(h.data(), h.size());
  }

  output::File out_;
  uint32_t rate_ = 0;
  uint8_t channels_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace

bool WritePng(const std::string& file, const uint8_t* rgb, uint32_t width, uint32_t height,
              std::string* error) {
  try {
    const std::vector<uint8_t> png = EncodePng(rgb, width, height);
    if (png.empty()) throw std::runtime_error("cannot encode the picture " + file);
    output::File out(file, "picture");
    out.Write(png.data(), png.size());
    out.Commit();
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

std::unique_ptr<Recorder> MakePngRecorder(const std::string& dir, uint32_t every) {
  return std::make_unique<PngRecorder>(dir, every);
}
std::unique_ptr<Recorder> MakeFrameLog(const std::string& file) {
  return std::make_unique<FrameLog>(file);
}
std::unique_ptr<Recorder> MakeWavRecorder(const std::string& file) {
  return std::make_unique<WavRecorder>(file);
}

}  // namespace host::output
