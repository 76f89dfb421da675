// The transition and the seven scenes of the timeline. Each takes the last music order position
// during which it runs, draws at least one frame and returns by itself. Their names and order
// are the timeline's table (timeline/timeline.h).
#pragma once
#include <cstdint>

void PictureTransition(int16_t step);
void GlowCopiesScene(int16_t lastOrder);
void ShuffledObjectScene(int16_t lastOrder);
void BallsZoomScene(int16_t lastOrder);
void EmbossedLogoScene(int16_t lastOrder);
void KeyframedFlightScene(int16_t lastOrder);
void HeightFieldScene(int16_t lastOrder);
void PulsingBallsScene(int16_t lastOrder);
