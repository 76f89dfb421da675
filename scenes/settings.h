// Port settings the scenes read.
#pragma once

// Show the opening fade from white and the flash at the start of each pattern, which as the
// scenes stand have no lasting effect on the screen.
extern bool ShowFades;
