// The program: port options, the machine, the timeline, and one way out.
#pragma once
#include <string>
#include <vector>

// Runs the program with the arguments after the program name; returns the exit code.
int DemoMain(const std::vector<std::string>& args);
