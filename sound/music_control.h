// Loading the module and starting, stopping and releasing the music.
#pragma once
#include <cstdint>
#include <string_view>

extern uint16_t ChannelCount;

void LoadMusic(std::string_view name);
void StopMusic();
void SoundDone();
