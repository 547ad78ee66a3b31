#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavrel::platform::media {

// Small movie files made from nothing, for tests and the reference server: the boxes a player reads
// before playing, around filler media data. Pure; any thread.

// One box: a 32-bit size (a 64-bit one with `largeSize`), the four-character `type`, then `payload`.
std::vector<uint8_t> mp4Box(std::string_view type, const std::vector<uint8_t>& payload,
                            bool largeSize = false);

// ftyp, moov (mvhd with a 1 ms timescale, one enabled video trak with tkhd and mdia/hdlr 'vide') and an
// mdat of `mediaDataBytes` filler bytes; the movie box comes last with `moovAtEnd`, else right after ftyp
// (a "fast start" file). `rotated` puts a quarter-turn matrix in the track header (sides swap on screen).
std::vector<uint8_t> makeMinimalMp4(int64_t durationMs, uint32_t width, uint32_t height, bool moovAtEnd,
                                    size_t mediaDataBytes = 8 * 1024, bool rotated = false);

}  // namespace kavrel::platform::media
