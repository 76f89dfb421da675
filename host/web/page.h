// The page around the program (web/q71.js): the browser's turn, and the sound it plays.
#pragma once

namespace host::web {

// Gives the browser its turn now; the program goes on when the browser calls back.
void Yield();
// Milliseconds since the browser last had its turn.
double SinceYield();
// The program had its wait in the browser (a turn, as Yield gives).
void Yielded();

// Hands the page's sound output the frames it is short of (every frame end and key wait).
void FeedAudio();
// The sound output is open.
bool AudioOpen();

}  // namespace host::web
