// The page's table of extended keys (web/q71.js, by the browser's key names) against the PC's
// scan codes in platform/keyboard.h: the same keys, each with the same code.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <cctype>
#include <sstream>
#include <string>

#include "platform/keyboard.h"
#include "tests/support/paths.h"

namespace {

namespace scan = platform::keyboard::scan;

// The entries of `const Extended = { name: code, ... };` in the page's script.
std::map<std::string, int> PageTable() {
  std::ifstream in(DEMO_SOURCE_DIR + "/web/q71.js");
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  const size_t begin = page.find("const Extended = {");
  const size_t end = page.find("};", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  const std::string table = page.substr(begin, end - begin);
  // each `name: digits`, read by hand (std::regex trips GCC's uninitialised-use warning under
  // the sanitizers)
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  std::map<std::string, int> keys;
  for (size_t colon = table.find(':'); colon != std::string::npos;
       colon = table.find(':', colon + 1)) {
    size_t name = colon, code = colon + 1;
    while (name > 0 && word(table[name - 1])) --name;
    while (code < table.size() && table[code] == ' ') ++code;
    size_t stop = code;
    while (stop < table.size() && digit(table[stop])) ++stop;
    if (name < colon && stop > code)
      keys[table.substr(name, colon - name)] = std::stoi(table.substr(code, stop - code));
  }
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
