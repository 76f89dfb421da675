// The pictures of the data pack, each 320 x 200 in 256 colours with its own palette.
#pragma once
#include "datagen/pcx_writer.h"

namespace datagen {

Picture MakeGroupLogo();    // "vellogi.pcx": the group's name in chrome over a night sky
Picture MakeTitleCard();    // "crapf.pcx": "Q71" in fire, one ramp so a blur stays in colour
Picture MakeCredits(int page);  // "dir.pcx" (page 0) and "dir2.pcx" (page 1), one palette
Picture MakeAtmosphere();   // "atmos.pcx": mountains at dusk under a moon
Picture MakeClosing();      // "discon.pcx": a planet's rim and the closing words
Picture MakeFontSheet();    // "font3.pcx": ASCII 32..127 in 16 x 6 cells of 20 x 33
// "metal1.pcx": a 256 x 256 map of riveted steel plates under a chrome horizon, every byte of
// the map it is loaded into, repeating every 64 columns (so it reads the same laid out 320
// wide), no texel of colour 0; palette a ramp ordered by brightness.
Picture MakeMetalMap();
// "logoc.pcx": a relief laid out in rows of 256 (byte y * 256 + x), grey palette.
Picture MakeLogoRelief();

}  // namespace datagen
