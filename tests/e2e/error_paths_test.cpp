// Broken data directories and options, run through the real program: each ends with its message
// and exit code, and nothing crashes.
#include <gtest/gtest.h>

#include <cstdlib>

#include <functional>

#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

// A copy of the generated data pack, changed by `edit`.
fs::path BrokenData(const fs::path& work, const std::function<void(const fs::path&)>& edit) {
  // Edits go to a copy, so the generated pack stays intact for the other cases.
  const fs::path data = CopyData(work);
  edit(data);
  return data;
}

// resize_file also lengthens a file, filling with zeros, so a size above the current one would not
// truncate.
void Truncate(const fs::path& file, uintmax_t size) { fs::resize_file(file, size); }

// Appending leaves the original content valid, which tests how a loader treats surplus bytes after
// good data.
void Append(const fs::path& file, size_t bytes, char value) {
  std::ofstream f(file, std::ios::binary | std::ios::app);
  f << std::string(bytes, value);
}

// Replaces the whole content; used both to fake data files and to plant old outputs before a run.
void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// An object file whose header announces every point and face there can be.
std::string HugeObjectHeader() { return std::string("\xFF\xFF\xFF\xFF", 4) + std::string(60, '\0'); }

// One row of the table: how to damage the data, which options to add, and what the run must then
// return and print.
struct Case {
  // Becomes part of the temporary directory's name and the test's name, so it must be unique and
  // use only letters, digits and underscores.
  const char* name;
  std::function<void(const fs::path&)> edit;
  std::vector<std::string> extra;  // more options
  int code;
  // Looked for in standard output only, in no particular order.
  std::vector<std::string> says;  // lines the output must hold
  // Also decides the fate of old outputs: true means the run replaced them, false means they were
  // left as they were. The exit code can't stand in for it, because a music fault ends with code 0
  // and still keeps them.
  bool closingText;               // ends with the closing text
};

// A case shows as its name in the test output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Before EngineInit the buffers hold 64000 + 65536 + 64000 + 65536 bytes; it demands 42048.
const uint32_t BuffersBytes = 64000 + 65536 + 64000 + 65536;

// Needs no state of its own; the parameter carries everything a case requires.
class ErrorPaths : public ::testing::TestWithParam<Case> {};

TEST_P(ErrorPaths, EndWithTheirMessageAndCode) {
  const Case& c = GetParam();
  const fs::path work = TempDir(std::string("err_") + c.name);
  const fs::path data = BrokenData(work, c.edit);
  std::vector<std::string> args = {"--headless", "--data", data.string(), "--keys", "5",
                                   "--key-at", "0"};  // a key at once: one frame per scene
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  // Old outputs: an end on one of the demo's error messages keeps them, a tolerated fault not.
  const std::string old = "old output\n";
  Write(work / "log.tsv", old);
  Write(work / "q71.wav", old);
  args.insert(args.end(), {"--frame-log", (work / "log.tsv").string(), "--wav", (work / "q71.wav").string()});
  const Result r = RunProgram(args, work);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  const std::string kept = "q71: the run ended on an error; nothing was kept: " + (work / "log.tsv").string() +
                           ", " + (work / "q71.wav").string() + "\n";
  EXPECT_EQ(r.err.find(kept) != std::string::npos, !c.closingText) << r.err;
  EXPECT_EQ(ReadFile(work / "log.tsv") == old, !c.closingText);
  EXPECT_EQ(ReadFile(work / "q71.wav") == old, !c.closingText);
  EXPECT_EQ(Names(work), (std::vector<std::string>{"data", "log.tsv", "q71.wav", "stderr.txt", "stdout.txt"}));
  for (const auto& line : c.says) EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
  const std::string closing = "...we live, we die, we multiply...\n";
  const bool ends = r.out.size() >= closing.size() &&
                    r.out.compare(r.out.size() - closing.size(), closing.size(), closing) == 0;
  EXPECT_EQ(ends, c.closingText) << r.out;
  EXPECT_EQ(r.err.find("ERROR: AddressSanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  fs::remove_all(work);
}

// fs::remove returns false for a name that isn't there instead of throwing, so a misspelt name
// would leave the data undamaged.
void Remove(const fs::path& data, const char* name) { fs::remove(data / name); }

// Missing objects or path data end with code 1, short reads with 100, and module or driver faults
// with a message and code 0. Surplus data and short path or height files are tolerated up to the
// closing text. The heap rows count from BuffersBytes, 259072: adding 42047 leaves the engine one
// byte short of 42048, hence "Memory needed   : 1".
const Case Cases[] = {
    {"kuler_missing", [](const fs::path& d) { Remove(d, "kuler.cof"); }, {}, 1, {"File not found kuler.cof"}, false},
    {"tvr_missing", [](const fs::path& d) { Remove(d, "tvr.cof"); }, {}, 1, {"File not found tvr.cof"}, false},
    {"balls2_missing", [](const fs::path& d) { Remove(d, "balls2.cof"); }, {}, 1, {"File not found balls2.cof"}, false},
    {"kule_missing", [](const fs::path& d) { Remove(d, "kule.cof"); }, {}, 1, {"File not found kule.cof"}, false},
    {"spel_missing", [](const fs::path& d) { Remove(d, "spel.cof"); }, {}, 1, {"File not found spel.cof"}, false},
    {"path_missing", [](const fs::path& d) { Remove(d, "cpix"); }, {}, 1, {"File not found cpix"}, false},
    {"module_missing", [](const fs::path& d) { Remove(d, "dj2.gdm"); }, {}, 0, {"Module does not exist"}, false},
    {"module_corrupt", [](const fs::path& d) { Truncate(d / "dj2.gdm", 100); }, {}, 0, {"Module is corrupt"}, false},
    {"module_not_a_module", [](const fs::path& d) { Write(d / "dj2.gdm", std::string(300, 'x')); }, {}, 0, {"Bad file format ID string"}, false},
    {"module_huge", [](const fs::path& d) { fs::resize_file(d / "dj2.gdm", 3ull << 30); }, {}, 0, {"Insufficient memory to load module"}, false},
    {"driver_missing", [](const fs::path& d) { Remove(d, "SB16.MSE"); }, {}, 0, {"MSE disk read failure"}, false},
    {"driver_short", [](const fs::path& d) { Truncate(d / "SB16.MSE", 20); }, {}, 0, {"MSE disk read failure"}, false},
    {"driver_bad_id", [](const fs::path& d) { Write(d / "SB16.MSE", std::string(48, 'Z')); }, {}, 0, {"MSE has invalid identification string"}, false},
    {"empty_directory", [](const fs::path& d) { for (const auto& e : fs::directory_iterator(d)) fs::remove(e.path()); }, {}, 0, {"MSE disk read failure"}, false},
    {"heap_for_engine", [](const fs::path&) {}, {"--heap", std::to_string(BuffersBytes + 42047)}, 1,
     {"Memory error!", "Not enough memory free!", "Free mem        : 42047", "Demanded memory : 42048", "Memory needed   : 1"}, false},
    // Room for the scene arrays (36424), the picture loader's chunk and the first object, not the
    // second.
    {"heap_for_object", [](const fs::path&) {}, {"--heap", std::to_string(BuffersBytes + 36424 + 16000)}, 1,
     {"Memory error!", "Not enough memory free!", "Free mem        : 16000"}, false},
    {"heap_for_buffers", [](const fs::path&) {}, {"--heap", "100000"}, 203, {"Runtime error 203 at 0000:0000"}, false},
    {"picture_truncated", [](const fs::path& d) { Truncate(d / "crapf.pcx", 500); }, {}, 100, {"Runtime error 100 at 0000:0000"}, false},
    {"picture_oversized", [](const fs::path& d) { Append(d / "vellogi.pcx", 200000, '\xFF'); }, {}, 0, {}, true},
    {"object_truncated", [](const fs::path& d) { Truncate(d / "kuler.cof", 100); }, {}, 100, {"Runtime error 100 at 0000:0000"}, false},
    {"object_oversized", [](const fs::path& d) { Write(d / "kuler.cof", HugeObjectHeader()); }, {}, 1, {"Memory error!"}, false},
    {"object_trailing", [](const fs::path& d) { Append(d / "tvr.cof", 5000, '\x7F'); }, {}, 0, {}, true},
    {"normals_truncated", [](const fs::path& d) { Truncate(d / "kuler.nrm", 10); }, {}, 100, {"Runtime error 100 at 0000:0000"}, false},
    {"path_truncated", [](const fs::path& d) { Truncate(d / "cpix", 40); }, {}, 0, {}, true},
    {"path_header_only", [](const fs::path& d) { Truncate(d / "cpix", 31); }, {}, 0, {}, true},
    {"path_oversized", [](const fs::path& d) { Append(d / "cpix", 130000, '\xFF'); }, {}, 0, {}, true},
    {"heights_truncated", [](const fs::path& d) { Truncate(d / "cpix.hei", 1000); Truncate(d / "cpix.yo", 0); }, {}, 0, {}, true},
    {"heights_oversized", [](const fs::path& d) { Append(d / "cpix.hei", 70000, '\xFF'); }, {}, 0, {}, true},
};

// The generator turns the row's name into the test's suffix, so a single case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Table, ErrorPaths, ::testing::ValuesIn(Cases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(PortOptions, BadOptionsGiveOneLineAndCodeTwo) {
  const fs::path work = TempDir("opts");
  const std::string a = (work / "a.tsv").string(), b = (work / "b.tsv").string();
  const std::string once = "; each option once, only --key-at may be repeated";
  const struct {
    std::vector<std::string> args;
    std::string says;  // the line after "q71: "; empty: any one line
  } cases[] = {
      {{"--no-such-option"}, ""},
      {{"--fps", "fast"}, ""},
      {{"--data", "/no/such/dir"}, ""},
      {{"--heap"}, ""},
      {{"--frame-log", a, "--frame-log", b}, "--frame-log given twice (" + a + ", then " + b + ")" + once},
      {{"--wav", a, "--fps", "5", "--wav", a}, "--wav given twice (" + a + ", then " + a + ")" + once},
      {{"--start", "7", "--start", "closing"}, "--start given twice (7, then closing)" + once},
      {{"--headless", "--headless"}, "--headless given twice" + once},
      {{"--frames-every", "3", "--frame-log", a}, "--frames-every has no effect without --frames"},
      {{"--record-size", "640x480"}, "--record-size has no effect without --record"},
      {{"--record-size", "640x480", "--archive", (work / "x.mkv").string()},
       "--record-size has no effect without --record (an archive is always 320x200)"},
      {{"--record-size", "9000x480", "--record", (work / "x.mkv").string()},
       "bad value for --record-size: 9000x480 (WxH, even numbers from 16 to 8192, for example 1280x960)"},
  };
  const std::string demoTakes = "' (the demo takes one, -s or -S; port options begin with --, see --help)";
  const struct {
    std::vector<std::string> args;
    std::string word;
  } strays[] = {{{"foo"}, "foo"}, {{"-x"}, "-x"}, {{"-"}, "-"}, {{"-s", "-s"}, "-s"},
                {{"--headless", "foo", "-s"}, "foo"}, {{"--", "--headless"}, "--headless"}, {{"--", "-s", "--"}, "--"}};
  std::vector<std::pair<std::vector<std::string>, std::string>> all;
  for (const auto& c : cases) all.emplace_back(c.args, c.says);
  for (const auto& c : strays) all.emplace_back(c.args, "unexpected parameter '" + c.word + demoTakes);
  for (const auto& [args, says] : all) {
    std::vector<std::string> run = {"--data", DataDir(), "--keys", "5", "--key-at", "0"};  // a short run it would be
    run.insert(run.end(), args.begin(), args.end());
    const Result r = RunProgram(run, work);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (!says.empty()) {
      EXPECT_EQ(r.err, "q71: " + says + "\n");
    }
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(Names(work), (std::vector<std::string>{"stderr.txt", "stdout.txt"})) << args[0];
  }
  const Result help = RunProgram({"--help"}, work);
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--record"), std::string::npos);
  fs::remove_all(work);
}

// "--" ends the port's options as in every POSIX tool: the demo's own -s after it asks for the
// card's settings; --key-at is the one option that may come again.
TEST(PortOptions, DashDashHandsTheRestToTheDemo) {
  const fs::path work = TempDir("dash_dash");
  const Result r = RunProgram({"--headless", "--data", DataDir(), "--keys", "5111", "--key-at", "0", "--key-at",
                               "1", "--", "-s"},
                              work);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Select IRQ"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("...we live, we die, we multiply..."), std::string::npos);
  fs::remove_all(work);
}

// Without a display the run goes on headless; a user who asked for nothing to come out of it is
// told that nothing will be seen, and how to see the show.
TEST(NoDisplay, RunsHeadlessAndSaysHowToSeeTheShow) {
  const fs::path work = TempDir("no_display");
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + DemoExe();
  const std::string told =
      "q71: no display: running headless, nothing will be seen; --record q71.mp4 makes a video of "
      "the show, a desktop session (DISPLAY or WAYLAND_DISPLAY) shows it in a window\n";
  const struct {
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {{}, told},
      {{"--wav", (work / "sound.wav").string()}, "q71: no display: running headless\n"},
      {{"--frame-log", (work / "log.tsv").string()}, "q71: no display: running headless\n"},
      {{"--headless"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--data", DataDir(), "--keys", "5", "--key-at", "0"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = RunProgram(args, work, "/dev/null", noDisplay);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find("...we live, we die, we multiply..."), std::string::npos);  // the whole show ran
  }
  fs::remove_all(work);
}

// A display named but not to be had (no server there, or one that refuses this user) is no
// display: the run says so as without one and runs headless, its frames those of --headless.
// SDL's screenless drivers serve only when SDL_VIDEODRIVER asks for them.
TEST(NoDisplay, ADisplayThatDoesNotOpenIsNone) {
  const fs::path work = TempDir("display_refused");
  const auto file = [&](const std::string& name) { return (work / name).string(); };
  const auto args = [&](const std::string& log) {
    return std::vector<std::string>{"--data", DataDir(), "--keys", "5", "--key-at", "0", "--frame-log", file(log)};
  };
  auto headless = args("headless.tsv");
  headless.push_back("--headless");
  ASSERT_EQ(RunProgram(headless, work).code, 0);
  // A server that lets in only the holders of a cookie this run has not got.
  std::string refusing, server;
  if (!testsupport::Shell("command -v Xvfb").empty() && !testsupport::Shell("command -v xauth").empty()) {
    testsupport::Shell("xauth -q -f '" + file("cookie") + "' add :0 . 0123456789abcdef0123456789abcdef");
    server = testsupport::Shell("Xvfb -displayfd 3 -auth '" + file("cookie") + "' -nolisten tcp -noreset 3>'" +
                                file("display") + "' >'" + file("xvfb.log") + "' 2>&1 & echo $!");
    for (int i = 0; i < 500 && ReadFile(work / "display").find('\n') == std::string::npos; ++i) usleep(20000);
    const std::string number = ReadFile(work / "display");
    if (!number.empty()) refusing = "DISPLAY=:" + number.substr(0, number.find('\n')) + " XAUTHORITY=/dev/null";
  }
  const struct {
    std::string env;
    bool none;  // "no display", and the frames of a headless run
  } cases[] = {
      {"DISPLAY=:987", true},
      {refusing, true},
      {"DISPLAY=:987 SDL_VIDEODRIVER=dummy", false},  // asked for: a window run on no screen
  };
  for (const auto& c : cases) {
    if (c.env.empty()) continue;  // no Xvfb here
    // the display and message-bus libraries under SDL keep allocations to the end of the
    // process, as in the window tests: no leak check for these runs under the sanitizers
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0 ";
    const std::string exe = "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy " + noLeakCheck + c.env +
                            " " + DemoExe();
    const Result r = RunProgram(args("run.tsv"), work, "/dev/null", exe);
    EXPECT_EQ(r.code, 0) << c.env << r.err;
    EXPECT_EQ(r.err.find("q71: no display: running headless\n") != std::string::npos, c.none) << c.env << "\n" << r.err;
    EXPECT_EQ(ReadFile(work / "run.tsv") == ReadFile(work / "headless.tsv"), c.none) << c.env;
    EXPECT_NE(r.out.find("...we live, we die, we multiply..."), std::string::npos) << c.env;
  }
  if (!server.empty()) testsupport::Shell("kill " + server);
  fs::remove_all(work);
}

}  // namespace
