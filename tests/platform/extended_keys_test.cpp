// The page's table of extended keys (web/q71.js, by the browser's key names) against the PC's
// scan codes in platform/keyboard.h: the same keys, each with the same code.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "platform/keyboard.h"

namespace {

namespace scan = platform::keyboard::scan;

// The entries of `const Extended = { name: code, ... };` in the page's script.
std::map<std::string, int> PageTable() {
  std::ifstream in(DEMO_SOURCE_DIR "/web/q71.js");
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  const size_t begin = page.find("const Extended = {");
  const size_t end = page.find("};", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  const std::string table = page.substr(begin, end - begin);
  std::map<std::string, int> keys;
  const std::regex entry(R"((\w+):\s*(\d+))");
  for (std::sregex_iterator m(table.begin(), table.end(), entry), last; m != last; ++m)
    keys[(*m)[1]] = std::stoi((*m)[2]);
  return keys;
}

TEST(ExtendedKeys, ThePageGivesThePcScanCodes) {
  const std::map<std::string, int> pc = {
      {"F1", scan::F1},          {"F2", scan::F2},
      {"F3", scan::F3},          {"F4", scan::F4},
      {"F5", scan::F5},          {"F6", scan::F6},
      {"F7", scan::F7},          {"F8", scan::F8},
      {"F9", scan::F9},          {"F10", scan::F10},
      {"ArrowUp", scan::Up},     {"ArrowDown", scan::Down},
      {"ArrowLeft", scan::Left}, {"ArrowRight", scan::Right},
      {"Home", scan::Home},      {"End", scan::End},
      {"PageUp", scan::PageUp},  {"PageDown", scan::PageDown},
      {"Insert", scan::Insert},  {"Delete", scan::Delete},
  };
  EXPECT_EQ(PageTable(), pc);
}

}  // namespace
