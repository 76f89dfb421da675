// Start-up, the timeline and shut-down, in their fixed order.
#include "timeline/timeline.h"

#include <stdexcept>
#include <string>

#include "display/palette.h"
#include "display/pcx.h"
#include "display/screen.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "platform/console.h"
#include "platform/frame.h"
#include "platform/memory.h"
#include "platform/music.h"
#include "platform/runtime.h"
#include "platform/snapshot.h"
#include "platform/timer.h"
#include "scenes/frame_end.h"
#include "scenes/saved_state.h"
#include "scenes/scene_state.h"
#include "scenes/scenes.h"
#include "sound/music_control.h"
#include "sound/setup.h"

const std::array<TimelineScene, 7> TimelineScenes = {{
    {"GlowCopiesScene", GlowCopiesScene, 10},
    {"ShuffledObjectScene", ShuffledObjectScene, 16},
    {"BallsZoomScene", BallsZoomScene, 22},
    {"EmbossedLogoScene", EmbossedLogoScene, 27},
    {"KeyframedFlightScene", KeyframedFlightScene, 33},
    {"HeightFieldScene", HeightFieldScene, 36},
    {"PulsingBallsScene", PulsingBallsScene, 38},
}};

namespace {

void OpeningPictures() {
  static const char* const pictures[4] = {"vellogi.pcx", "crapf.pcx", "dir.pcx", "atmos.pcx"};
  for (int16_t k = 0; k < 4; ++k) {
    LoadPCX(pictures[k], PicSeg, 0);
    ShowPicturePalette();
    ReadPalette(ScenePalette);
    if (k == 1) BlurBuffer(PicSeg);  // the second picture is smoothed once, after its palette
    PictureTransition(k);
  }
}

// The start of a scene: its state saved when the host wants it, then its frames named.
void BeginScene(const char* name, const std::string& setup) {
  if (platform::snapshot::Wanted(name, setup, false)) platform::snapshot::Keep(name, setup, false, SaveMachine());
  platform::frame::SetScene(name);
}

// The scenes from the one at `first` (timeline order) on; `within`: the first goes on inside
// its frame loop (a saved state of a frame end restored).
void Scenes(size_t first, bool within, const std::string& setup) {
  for (size_t k = first; k < TimelineScenes.size(); ++k) {
    if (k == first && within) {
      platform::frame::SetScene(TimelineScenes[k].name);
      SetResumedWithin();
    } else {
      BeginScene(TimelineScenes[k].name, setup);
    }
    TimelineScenes[k].run(TimelineScenes[k].lastOrder);
  }
}

// The timeline place of a scene start: 0 to 6 for the scenes, 7 for the closing picture.
size_t ScenePlace(const std::string& name) {
  size_t k = 0;
  while (k < TimelineScenes.size() && name != TimelineScenes[k].name) ++k;
  if (k == TimelineScenes.size() && name != ClosingScene) throw std::runtime_error("a saved state of no scene: " + name);
  return k;
}

void Closing(const std::string& setup) {
  BeginScene(ClosingScene, setup);
  LoadPCX("discon.pcx", ScreenSeg, 0);  // builds up in the colours still in the DAC
  ShowPicturePalette();
  platform::timer::SetTicks(0);
  StopMusic();
  while (platform::timer::Ticks() <= 256) platform::frame::FrameDone();  // keys are not looked at
  FadePalette(ScenePalette, 0, 0, 255);  // instant black-out
}

}  // namespace

void RunDemo() {
  platform::frame::SetScene("Startup");  // names what a message before the first scene shows
  DisplayStartup();
  EngineStartup();

  MakeRowTable(RowOffsets, 320);
  AllocSharedBuffers();
  AllocBigBuffer(LightMap);
  EngineInit(2500, 1400);
  SoundSetup();
  SetGraphMode();
  MakeLightMap(LightMap, 0, 0);
  LoadMusic("dj2.gdm");

  uint8_t* noise = platform::SegPtr(NoiseSeg);
  for (uint32_t i = 0; i < 64000; ++i) noise[i] = uint8_t(platform::Random(255));

  // A saved state of a later scene start stands for everything up to it: the run goes on from
  // there, the music from the clock's time.
  const std::string setup = SavedStateSetup();
  size_t first = 0;
  bool within = false;
  if (auto saved = platform::snapshot::TakeResume(setup)) {
    first = ScenePlace(saved->scene);
    within = saved->within;
    RestoreMachine(saved->bytes);
    platform::music::Resume();
  } else {
    OpeningPictures();
  }
  Scenes(first, within, setup);
  Closing(setup);

  SoundDone();
  SetTextMode();
  FreeSharedBuffers();
  FreeBigBuffer(LightMap);
  EngineDone();
  platform::console::WriteLn("Velkor-Tandemics Q71");
  platform::console::WriteLn();
  platform::console::WriteLn("...we live, we die, we multiply...");
}
