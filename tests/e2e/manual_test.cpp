// The manual page and --help tell the same: the same options, the same exit codes; and every
// option they name is one the parser takes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "runner/options.h"

namespace {

std::string Manual() {
  std::ifstream f(std::string(DEMO_SOURCE_DIR) + "/packaging/q71.6");
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::set<std::string> Matches(const std::string& text, const std::regex& re) {
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) found.insert((*it)[1]);
  return found;
}

// The text from the line that starts with `from` up to the next line that starts with `to`.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  if (start == std::string::npos) return {};
  const size_t end = text.find(to, start + from.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Manual, NamesTheOptionsOfTheHelp) {
  std::string manual = Manual();
  ASSERT_FALSE(manual.empty());
  // ".It Fl \-data" is the item of --data: Fl writes one dash of its own, roff's \- the other.
  manual = std::regex_replace(manual, std::regex(R"(\n\.It Fl \\-)"), "\n.It Fl --");
  manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
  const std::set<std::string> inManual = Matches(manual, std::regex(R"(\n\.It Fl (--[a-z-]+))"));
  const std::set<std::string> inHelp = Matches(HelpText(), std::regex(R"(\n  (--[a-z-]+))"));
  EXPECT_GT(inHelp.size(), 20u);
  EXPECT_EQ(inManual, inHelp);
  for (const std::string& option : inHelp) {
    std::string error;
    // a value after each, so that an option that takes one is not short of it
    ParseOptions({option, "1"}, error);
    EXPECT_EQ(error.find("unknown option"), std::string::npos) << option;
  }
}

TEST(Manual, GivesTheExitCodesOfTheHelp) {
  const std::regex number(R"(\b(\d+)\b)");
  const std::string help = Between(HelpText(), "Exit codes:", "\n\n");
  const std::string manual = Between(Manual(), ".Sh EXIT STATUS", "\n.Sh ");
  ASSERT_FALSE(help.empty());
  ASSERT_FALSE(manual.empty());
  EXPECT_EQ(Matches(manual, number), Matches(help, number));
}

}  // namespace
