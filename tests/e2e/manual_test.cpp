// The manual page and --help tell the same: the same options, the same exit codes; and every
// option they name is one the parser takes.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "program/options.h"
#include "tests/support/paths.h"

namespace {

std::string Manual() {
  std::ifstream f(std::string(DEMO_SOURCE_DIR) + "/packaging/q71.6");
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The text from `from` up to the next `to`.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  if (start == std::string::npos) return {};
  const size_t end = text.find(to, start + from.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The word of letters and dashes that starts each line beginning with `prefix`, after it; with
// `tag`, only on a line right after one that is `tag` (the item of a man(7) list).
std::set<std::string> OptionsAfter(const std::string& text, const std::string& prefix,
                                   const std::string& tag = "") {
  std::set<std::string> found;
  std::istringstream lines(text);
  for (std::string line, previous; std::getline(lines, line); previous = line) {
    if (line.rfind(prefix, 0) != 0 || (!tag.empty() && previous != tag)) continue;
    size_t end = prefix.size();
    while (end < line.size() && (std::islower(uint8_t(line[end])) || line[end] == '-')) ++end;
    found.insert(line.substr(prefix.size(), end - prefix.size()));
  }
  return found;
}

// Every number of the text.
std::set<std::string> Numbers(const std::string& text) {
  std::set<std::string> found;
  for (size_t i = 0; i < text.size();) {
    if (!std::isdigit(uint8_t(text[i]))) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && std::isdigit(uint8_t(text[i]))) ++i;
    found.insert(text.substr(start, i - start));
  }
  return found;
}

// roff's "\-" is a dash; ".BI \-\-data" (or ".B") is the item of --data.
std::string Unescaped(std::string text) {
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
  return text;
}

TEST(Manual, NamesTheOptionsOfTheHelp) {
  const std::string manual = Unescaped(Between(Manual(), ".SH OPTIONS", "\n.SS "));
  ASSERT_FALSE(manual.empty());
  std::set<std::string> inManual;
  for (const char* item : {".B --", ".BI --"})
    for (const std::string& o : OptionsAfter(manual, item, ".TP")) inManual.insert("--" + o);
  std::set<std::string> inHelp;
  for (const std::string& o : OptionsAfter(HelpText(), "  --")) inHelp.insert("--" + o);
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
  const std::string help = Between(HelpText(), "Exit codes:", "\n\n");
  const std::string manual = Between(Manual(), ".SH EXIT STATUS", "\n.SH ");
  ASSERT_FALSE(help.empty());
  ASSERT_FALSE(manual.empty());
  EXPECT_EQ(Numbers(manual), Numbers(help));
}

}  // namespace
