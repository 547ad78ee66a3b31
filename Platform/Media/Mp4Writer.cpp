/*
 * Builds small MP4 files in memory. Big-endian writers fill each box payload, and mp4Box wraps a
 * payload in a size-and-type header. makeMinimalMp4 nests tkhd and mdia/hdlr in trak, and mvhd and
 * trak in moov, then lays out ftyp, moov and mdat in the order asked for. Boxes are built from the
 * innermost outward, so every payload's length is known before its header is written.
 */
#include "Platform/Media/Mp4Writer.h"

#include <algorithm>

namespace kavrel::platform::media {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  // Most significant byte first, the byte order of every box field.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v >> 32));
  put32(out, static_cast<uint32_t>(v));
}

void putType(std::vector<uint8_t>& out, std::string_view type) {
  // Shorter types are padded with spaces and longer ones cut to four bytes, so a type always takes
  // exactly four bytes.
  for (size_t i = 0; i < 4; ++i) out.push_back(i < type.size() ? static_cast<uint8_t>(type[i]) : ' ');
}

void zeros(std::vector<uint8_t>& out, size_t n) { out.insert(out.end(), n, 0); }

// Version 0 headers with a 16.16 matrix whose first two rows are (a b) and (c d).
void putMatrix(std::vector<uint8_t>& out, int32_t a, int32_t b, int32_t c, int32_t d) {
  // The third column (0, 0, 0x40000000) is 0, 0 and 1.0 in 2.30 fixed point, and the translation
  // row is zero.
  for (int32_t v : {a, b, 0, c, d, 0, 0, 0, 0x40000000}) put32(out, static_cast<uint32_t>(v));
}

std::vector<uint8_t> movieHeader(uint32_t durationMs) {
  std::vector<uint8_t> p;
  put32(p, 0);  // version 0, no flags
  put32(p, 0);  // creation time
  put32(p, 0);  // modification time
  // Timescale of 1000 units per second, so the duration field that follows is in milliseconds.
  put32(p, 1000);
  put32(p, durationMs);
  put32(p, 0x00010000);  // rate 1.0
  // Volume is 8.8 fixed point: 0x0100 is 1.0.
  p.push_back(0x01);     // volume 1.0
  p.push_back(0x00);
  zeros(p, 10);
  putMatrix(p, 0x10000, 0, 0, 0x10000);
  zeros(p, 24);  // pre-defined
  // 2 because the single track uses id 1.
  put32(p, 2);   // next track id
  return p;
}

std::vector<uint8_t> trackHeader(uint32_t durationMs, uint32_t width, uint32_t height, bool rotated) {
  std::vector<uint8_t> p;
  // Flag bits 1 (enabled) and 2 (in movie).
  put32(p, 0x00000003);  // version 0; enabled, in movie
  put32(p, 0);
  put32(p, 0);
  put32(p, 1);  // track id
  put32(p, 0);
  put32(p, durationMs);
  zeros(p, 8);
  zeros(p, 8);  // layer, alternate group, volume (0 for video), reserved
  if (rotated) {
    // Rows (0 1) and (-1 0) in 16.16 form a quarter turn, so a reader that applies the matrix sees
    // the sides swapped: 640 x 360 presents as 360 x 640.
    putMatrix(p, 0, 0x10000, -0x10000, 0);
  } else {
    putMatrix(p, 0x10000, 0, 0, 0x10000);
  }
  // Track width and height are 16.16 fixed point, so whole pixels are shifted up 16 bits.
  put32(p, width << 16);
  put32(p, height << 16);
  return p;
}

std::vector<uint8_t> handler() {
  std::vector<uint8_t> p;
  put32(p, 0);
  put32(p, 0);
  putType(p, "vide");
  // Three reserved words after the handler type, then the name as a zero-terminated string.
  zeros(p, 12);
  const std::string_view name = "VideoHandler";
  p.insert(p.end(), name.begin(), name.end());
  p.push_back(0);
  return p;
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> mp4Box(std::string_view type, const std::vector<uint8_t>& payload, bool largeSize) {
  std::vector<uint8_t> box;
  // 16 is the larger of the two header sizes.
  box.reserve(payload.size() + 16);
  if (largeSize) {
    put32(box, 1);
    putType(box, type);
    // With a large size, the 32-bit size field holds 1, and the real size (header included)
    // follows as 64 bits.
    put64(box, payload.size() + 16);
  } else {
    put32(box, static_cast<uint32_t>(payload.size() + 8));
    putType(box, type);
  }
  append(box, payload);
  return box;
}

std::vector<uint8_t> makeMinimalMp4(int64_t durationMs, uint32_t width, uint32_t height, bool moovAtEnd,
                                    size_t mediaDataBytes, bool rotated) {
  // Clamped so that it fits the 32-bit version 0 fields and is never all bits set, which reads as
  // an unknown duration: -5 becomes 0, and 5,000,000,000 becomes 4,294,967,294.
  const auto duration = static_cast<uint32_t>(std::clamp<int64_t>(durationMs, 0, 0xFFFFFFFE));
  std::vector<uint8_t> ftypPayload;
  putType(ftypPayload, "isom");
  // Minor version, then the compatible brands.
  put32(ftypPayload, 0x200);
  for (const char* brand : {"isom", "iso2", "mp41"}) putType(ftypPayload, brand);

  std::vector<uint8_t> trak = mp4Box("tkhd", trackHeader(duration, width, height, rotated));
  append(trak, mp4Box("mdia", mp4Box("hdlr", handler())));
  std::vector<uint8_t> moovPayload = mp4Box("mvhd", movieHeader(duration));
  append(moovPayload, mp4Box("trak", trak));
  const std::vector<uint8_t> moov = mp4Box("moov", moovPayload);

  std::vector<uint8_t> filler(mediaDataBytes);
  // Position-dependent bytes, (i * 31 + 7) mod 256, instead of all zeros.
  for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<uint8_t>(i * 31 + 7);
  const std::vector<uint8_t> mdat = mp4Box("mdat", filler);

  std::vector<uint8_t> file = mp4Box("ftyp", ftypPayload);
  // With moovAtEnd the order is ftyp, mdat, moov; otherwise it is ftyp, moov, mdat.
  append(file, moovAtEnd ? mdat : moov);
  append(file, moovAtEnd ? moov : mdat);
  return file;
}

}  // namespace kavrel::platform::media
