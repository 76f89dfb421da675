// Running the real program from tests: arguments, exit code, what it wrote.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string DemoExe() { return std::string(DEMO_BINARY_DIR) + "/runner/demo"; }
inline std::string DataDir() { return std::string(DEMO_BINARY_DIR) + "/data"; }

inline fs::path TempDir(const std::string& name) {
  const fs::path d = fs::temp_directory_path() / ("q71_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Result {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the demo (or the program `exe`) with the arguments (no shell quoting needed: none may
// hold a space), standard input from /dev/null unless `input` names a file.
inline Result RunProgram(const std::vector<std::string>& args, const fs::path& work,
                  const std::string& input = "/dev/null", const std::string& exe = DemoExe()) {
  std::string cmd = exe;
  for (const auto& a : args) cmd += " '" + a + "'";
  const fs::path out = work / "stdout.txt", err = work / "stderr.txt";
  cmd += " < '" + input + "' > '" + out.string() + "' 2> '" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

struct LogLine {
  long frame;
  double time;
  std::string scene;
  int order, row;
  long ticks;
  std::string screenCrc, dacCrc;
};

inline std::vector<LogLine> ReadLog(const fs::path& p) {
  std::vector<LogLine> lines;
  std::ifstream f(p);
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::istringstream s(line);
    LogLine l;
    s >> l.frame >> l.time >> l.scene >> l.order >> l.row >> l.ticks >> l.screenCrc >> l.dacCrc;
    lines.push_back(l);
  }
  return lines;
}

}  // namespace e2e
