// demo: Velkor-Tandemics Q71.
#include <string>
#include <vector>

#include "runner/program.h"

int main(int argc, char** argv) { return DemoMain(std::vector<std::string>(argv + 1, argv + argc)); }
