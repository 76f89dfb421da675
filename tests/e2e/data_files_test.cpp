// The data folder through the real program: one that cannot be read is said as such, and each
// file the demo goes on without (a missing or unreadable picture or height field) is named in one
// line on standard error, while the demo's own text, end and exit code stay its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/run_helpers.h"

namespace {

using namespace e2e;

const std::vector<std::string> Short = {"--headless", "--keys", "5", "--key-at", "0"};  // one frame a scene

std::vector<std::string> With(std::vector<std::string> args, const fs::path& data) {
  args.insert(args.end(), {"--data", data.string()});
  return args;
}

std::string Skipped(const std::string& what) { return "q71: " + what + ": the demo goes on without it, as it was made to\n"; }

TEST(DataFiles, EachSkippedFileIsNamedOnceOnStandardError) {
  const fs::path work = TempDir("skipped");
  const fs::path data = CopyData(work);
  const Result whole = RunProgram(With(Short, data), work);
  ASSERT_EQ(whole.code, 0) << whole.err;
  for (const char* name : {"atmos.pcx", "metal1.pcx", "cpix.hei"}) fs::remove(data / name);
  const Result r = RunProgram(With(Short, data), work);
  EXPECT_EQ(r.code, 0);
  // in the order the demo reaches them; metal1.pcx, read by five scenes, once
  EXPECT_EQ(r.err, Skipped("atmos.pcx is missing from " + data.string()) +
                       Skipped("metal1.pcx is missing from " + data.string()) +
                       Skipped("cpix.hei is missing from " + data.string()));
  EXPECT_EQ(r.out, whole.out);  // the console text as the demo writes it
  fs::remove_all(work);
}

// As an ordinary user (the tests run as root, who reads everything).
TEST(DataFiles, WhatTheUserMayNotReadIsSaidAsSuch) {
  const OtherUser user;
  if (!user.Usable()) GTEST_SKIP() << user.whyNot;
  const fs::path work = TempDir("unreadable");
  const fs::path data = CopyData(work);
  OtherUser::Share(work);
  const std::string dir = data.string();
  const struct {
    const char* name;
    const char* file;        // in the data folder; null: the folder itself
    fs::perms mode;
    bool fromFolder;         // run in the data folder without --data
    int code;
    std::string err;
  } cases[] = {
      {"folder_closed", nullptr, fs::perms::none, false, 2,
       "q71: cannot read the data directory " + dir + ": Permission denied\n"},
      {"folder_not_entered", nullptr, fs::perms(0444), false, 2,
       "q71: cannot read the data directory " + dir + ": Permission denied\n"},
      {"current_folder_unlisted", nullptr, fs::perms(0311), true, 2,
       "q71: cannot read the current directory (Permission denied); no data files (dj2.gdm) in "},
      {"picture_closed", "atmos.pcx", fs::perms::none, false, 0,
       Skipped("cannot read " + dir + "/atmos.pcx (Permission denied)")},
  };
  for (const auto& c : cases) {
    const fs::path target = c.file ? data / c.file : data;
    const fs::perms before = fs::status(target).permissions();
    fs::permissions(target, c.mode);
    Launch how;
    user.RunAs(how);
    std::vector<std::string> args = With(Short, data);
    if (c.fromFolder) {
      args = {"-c", "cd '" + dir + "' && exec '" + how.program + "' --headless --keys 5 --key-at 0"};
      how.program = "/bin/sh";
    }
    const Launched r = LaunchProgram(args, work, how);
    fs::permissions(target, before);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.name;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out.find("q71:"), std::string::npos) << c.name;  // never on the console
  }
  fs::remove_all(work);
}

}  // namespace
