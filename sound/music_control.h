// Loading the module and starting, stopping and releasing the music.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

extern uint16_t ChannelCount;

void LoadMusic(std::string_view name);
void StopMusic();
void SoundDone();

// The channels in use: entries of the header's 32-entry channel table that are not FFh.
uint16_t CountChannels(const std::array<uint8_t, 157>& header);
