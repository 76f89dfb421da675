// The fixed programme: start-up, the opening pictures, the scenes, the closing picture.
#pragma once

// Runs the whole demo; returns normally only at the end of a normal run.
void RunDemo();
