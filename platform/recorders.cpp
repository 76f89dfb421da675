// The headless recorders: PNG frames, the frame log and the WAV of the sound.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/recorder.h"

namespace platform::frame {
namespace {

namespace fs = std::filesystem;

// Eight hex digits plus the terminator fill the nine bytes exactly. Padding keeps the log's
// checksum columns at one width: 0x1A2B gives 00001a2b.
std::string Hex8(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

class PngRecorder final : public Recorder {
 public:
  // A step of 0 becomes 1, since Frame divides by it.
  PngRecorder(std::string dir, uint32_t every) : dir_(std::move(dir)), every_(every ? every : 1) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    // The outcome of the creation is judged here and not by ec, so a directory that already exists
    // is accepted.
    if (!fs::is_directory(dir_))
      throw std::runtime_error("cannot create the frames directory " + dir_);
  }
  void Frame(const FrameInfo& info) override {
    // Counting from frame 1, a step of 3 writes frames 1, 4, 7 and so on.
    if ((info.frame - 1) % every_ != 0) return;
    char name[32];
    // Zero padding makes the names sort in frame order: frame 42 becomes frame000042.png. Even a
    // 20-digit number fits in the buffer.
    std::snprintf(name, sizeof name, "frame%06llu.png",
                  static_cast<unsigned long long>(info.frame));
    const std::string path = (fs::path(dir_) / name).string();
    if (!WritePng(path, info.rgb, 320, 200)) throw std::runtime_error("cannot write " + path);
  }
  void Finish() override {}

 private:
  std::string dir_;
  uint32_t every_;
};

// A file written under a temporary name and renamed only when complete; dropped otherwise.
class TempFile {
 public:
  TempFile(std::string file, std::string what)
      : file_(std::move(file)), temp_(file_ + ".part"), what_(std::move(what)) {
    out.open(temp_, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write the " + what_ + " " + file_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  void Commit() {
    // Closing flushes the last buffered bytes before the rename. It also tells the destructor,
    // which looks at is_open, that there is nothing left to drop.
    out.close();
    std::error_code ec;
    fs::rename(temp_, file_, ec);
    if (ec || !out) throw std::runtime_error("cannot write the " + what_ + " " + file_);
  }
  ~TempFile() {
    if (out.is_open()) {  // not finished: leave nothing half-written behind
      out.close();
      std::error_code ec;
      fs::remove(temp_, ec);
    }
  }
  std::ofstream out;

 private:
  // Members are initialised in this order, and temp_ is built from file_, so file_ must stay ahead
  // of it.
  std::string file_, temp_, what_;
};

// Writes one tab-separated row per frame, in the column order of the header. If the recorder is
// destroyed without Finish, the TempFile member removes the partial log.
class FrameLog final : public Recorder {
 public:
  explicit FrameLog(const std::string& file) : file_(file, "frame log") {
    file_.out << "frame\ttime\tscene\torder\trow\tticks\tscreen_crc\tdac_crc\n";
  }
  void Frame(const FrameInfo& i) override {
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", i.time);
    // The int conversions print order and row as numbers even where their type is character-sized.
    file_.out << i.frame << '\t' << time << '\t' << i.scene << '\t' << int(i.order) << '\t'
              << int(i.row) << '\t' << i.ticks << '\t' << Hex8(i.screenCrc) << '\t'
              << Hex8(i.dacCrc) << '\n';
  }
  void Finish() override { file_.Commit(); }

 private:
  TempFile file_;
};

class WavRecorder final : public Recorder {
 public:
  // Reserves the 44 header bytes so that samples start at their final offset, because the sizes
  // and the format are not known yet.
  explicit WavRecorder(const std::string& file) : file_(file, "sound file") {
    file_.out.write(std::string(44, '\0').data(), 44);  // header written at the end
  }
  void Frame(const FrameInfo&) override {}
  void Audio(const int16_t* samples, uint32_t frames, uint32_t rate, uint8_t channels) override {
    // A zero rate_ means no sound has arrived yet; the first block fixes the format for the whole
    // file.
    if (rate_ == 0) {
      rate_ = rate;
      channels_ = channels;
    }
    if (rate != rate_ || channels != channels_) return;  // one format per file
    file_.out.write(reinterpret_cast<const char*>(samples), std::streamsize(frames) * channels * 2);
    // Counted in 64 bits so that a long run cannot wrap the total before Finish caps it.
    bytes_ += uint64_t(frames) * channels * 2;
  }
  void Finish() override {
    // Without any sound the header still needs a valid format, so the file becomes an empty 44100
    // Hz stereo one.
    if (rate_ == 0) {
      rate_ = 44100;
      channels_ = 2;
    }
    // The cap leaves room for the 36 header bytes added below: 0xFFFFFFD0 + 36 is 0xFFFFFFF4,
    // which still fits the 32-bit size field.
    const uint32_t data = bytes_ > 0xFFFFFFD0u ? 0xFFFFFFD0u : uint32_t(bytes_);
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                     ' ', 16,  0,   0,   0,  1, 0,   0,   0,   0,   0,   0,   0,   0,   0,
                     0,   0,   0,   0,   16, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
    // Stores a value low byte first, as RIFF requires, whatever the host's byte order.
    auto put32 = [&](int at, uint32_t v) {
      for (int k = 0; k < 4; ++k) h[at + k] = uint8_t(v >> (8 * k));
    };
    put32(4, 36 + data);
    h[22] = channels_;
    put32(24, rate_);
    // Bytes per second: 44100 Hz with 2 channels of 2 bytes gives 176400.
    put32(28, rate_ * channels_ * 2);
    h[32] = uint8_t(channels_ * 2);
    put32(40, data);
    file_.out.seekp(0);
    file_.out.write(reinterpret_cast<const char*>(h), 44);
    file_.Commit();
  }

 private:
  TempFile file_;
  uint32_t rate_ = 0;
  uint8_t channels_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace

bool WritePng(const std::string& file, const uint8_t* rgb, uint32_t width, uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  const std::string temp = file + ".part";
  // The zero stride means tightly packed rows, so rgb must hold width * height * 3 bytes.
  if (!png_image_write_to_file(&image, temp.c_str(), 0, rgb, 0, nullptr)) return false;
  std::error_code ec;
  fs::rename(temp, file, ec);
  return !ec;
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

}  // namespace platform::frame
