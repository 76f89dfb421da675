// Finding ffmpeg and ffprobe on Windows: beside the program (q71.exe), else the first of the
// name on PATH (folders separated by semicolons).
#include "host/output/video.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "host/output/process.h"
#include "host/output/wide.h"

namespace host::video {
namespace {

namespace fs = std::filesystem;

bool IsProgram(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// `name`.exe beside the program, else on PATH; empty when neither has it.
std::string Find(const std::wstring& name) {
  const std::string self = process::ProgramFile();
  if (!self.empty()) {
    const fs::path beside = fs::path(wide::Wide(self)).parent_path() / name;
    if (IsProgram(beside)) return wide::Narrow(beside.wstring());
  }
  const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n == 0) return {};
  std::wstring path(n, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
  for (size_t from = 0; from <= path.size();) {
    size_t semi = path.find(L';', from);
    if (semi == std::wstring::npos) semi = path.size();
    std::wstring dir = path.substr(from, semi - from);
    from = semi + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / name;
    if (IsProgram(candidate)) return wide::Narrow(candidate.wstring());
  }
  return {};
}

}  // namespace

std::string FindFfmpeg() { return Find(L"ffmpeg.exe"); }

std::string FindFfprobe(const std::string& ffmpeg) {
  if (!ffmpeg.empty()) {
    const fs::path beside = fs::path(wide::Wide(ffmpeg)).parent_path() / L"ffprobe.exe";
    if (IsProgram(beside)) return wide::Narrow(beside.wstring());
  }
  return Find(L"ffprobe.exe");
}

std::string NotFound(const std::string& program, const std::string& option) {
  return program + ".exe was not found beside q71.exe or on PATH (it is needed for " + option +
         "): install ffmpeg for Windows and put ffmpeg.exe and ffprobe.exe beside q71.exe";
}

}  // namespace host::video
