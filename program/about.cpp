// What the program knows of itself: its version and build, and where its data pack lies.
#include "program/about.h"

#include <filesystem>
#include <type_traits>

#include "host/output/process.h"
#include "platform/files.h"
#include "program/build_info.h"
#include "real/numeric.h"

namespace {

// Every run reads the music module: a directory without it holds no demo.
constexpr const char* Marker = "dj2.gdm";

// What stands in a place that holds no demo: no marker, or a folder that cannot be read.
std::string NoDemoIn(const std::string& dir, const std::string& said) {
  const std::string why = platform::files::ReadError(dir);
  return why.empty() ? std::string("no data files (") + Marker + ") in " + said
                     : "cannot read " + said + " (" + why + ")";
}

}  // namespace

std::string VersionText() {
  std::string text = "q71 " DEMO_VERSION;
  if (*DEMO_GIT_DESCRIBE) text += " (git " DEMO_GIT_DESCRIBE ")";
  text += "\nextended type: ";
  text += std::is_same_v<real::Extended, real::SoftExtended> ? "the x87 format in software"
                                                                 : "the machine's x87 long double";
  text += "; parts: " DEMO_PARTS "\n";
  return text;
}

std::string FindDataDir(std::string& error) {
  if (platform::files::ResolveIn(".", Marker)) return ".";
  // From the program's own place: <prefix>/games/q71 finds <prefix>/share/games/q71. The link
  // is the program itself, whatever link it was started through.
  namespace fs = std::filesystem;
  const std::string exe = host::process::ProgramFile();
  std::string installed;
  if (!exe.empty()) {
    installed = (fs::path(exe).parent_path() / DEMO_DATA_FROM_BIN).lexically_normal().string();
    if (platform::files::ResolveIn(installed, Marker)) return installed;
  }
  const std::string here = NoDemoIn(".", "the current directory");
  const std::string there = installed.empty() ? "" : NoDemoIn(installed, installed);
  if (here.rfind("no data", 0) == 0 && (there.empty() || there.rfind("no data", 0) == 0))
    error = here + (installed.empty() ? "" : " nor in " + installed);  // the common case, said once
  else
    error = here + (there.empty() ? "" : "; " + there);
  error += "; name their directory with --data DIR";
  return {};
}
