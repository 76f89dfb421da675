// The fixed programme: start-up, the opening pictures, the scenes, the closing picture.
#pragma once
#include <array>
#include <cstdint>

// One scene of the timeline: the name its frames carry (in the frame log; --start takes its
// place in the table), its procedure, and the last music order position during which it runs.
struct TimelineScene {
  const char* name;
  void (*run)(int16_t lastOrder);
  int16_t lastOrder;
};
// The seven scenes in timeline order.
extern const std::array<TimelineScene, 7> TimelineScenes;
// The name of the closing picture's frames.
inline constexpr const char* ClosingScene = "Closing";

// Runs the whole demo; returns normally only at the end of a normal run.
void RunDemo();
