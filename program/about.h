// What the program knows of itself: its version and build, and where its data pack lies.
#pragma once
#include <string>

// The --version text: the name and version, then the extended type and the optional parts.
std::string VersionText();

// Where the data files are when --data names none: the current directory when it holds the
// demo's files, otherwise the data pack installed with the program. Empty, with the one-line
// message in `error`, when neither has them.
std::string FindDataDir(std::string& error);
