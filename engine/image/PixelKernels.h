// Pixel kernels on raw 16-bit and 32-bit buffers: fixed-ratio scalers from 640 pixels wide, a blend by
// source alpha, cross-fades and ordered dithers. Results are bit for bit those of the packed 16-bit
// arithmetic they were designed for: channel sums truncate, and blend lanes wrap at 16 bits.
//
// 16-bit pixels are 5-5-5 (blue 0-4, green 5-9, red 10-14) or 5-6-5 (blue 0-4, green 5-10, red 11-15);
// 32-bit pixels are the bytes blue, green, red, fourth. Source rows follow each other without gaps
// (640 pixels for the scalers, `width` for the others); destination pitches are in pixels. Counts of
// zero or less do nothing.
#pragma once

#include <cstdint>

// 5:4 scalers, 640 to 800 wide: each group of four source rows gives five destination rows. The fixed
// forms run 120 groups (640 x 480 to 800 x 600); the others srcHeight / 4 groups.
void MmxScale640x480To800x600Rgb555(const std::uint16_t* src, std::uint16_t* dst, int dstPitch);
void MmxScale640x480To800x600Rgb565(const std::uint16_t* src, std::uint16_t* dst, int dstPitch);
void MmxScale640To800Rgb555(const std::uint16_t* src, std::uint16_t* dst, int srcHeight, int dstPitch);
void MmxScale640To800Rgb565(const std::uint16_t* src, std::uint16_t* dst, int srcHeight, int dstPitch);

// 8:5 scalers, 640 to 1024 wide: each group of five source rows gives eight. The fixed forms run 96
// groups (640 x 480 to 1024 x 768); the others srcHeight / 5 groups.
void MmxScale640x480To1024x768Rgb555(const std::uint16_t* src, std::uint16_t* dst, int dstPitch);
void MmxScale640x480To1024x768Rgb565(const std::uint16_t* src, std::uint16_t* dst, int dstPitch);
void MmxScale640To1024Rgb555(const std::uint16_t* src, std::uint16_t* dst, int srcHeight, int dstPitch);
void MmxScale640To1024Rgb565(const std::uint16_t* src, std::uint16_t* dst, int srcHeight, int dstPitch);

// 32-bit scalers, 4 rows to 5 (640 to 800) and 5 rows to 8 (640 to 1024). Computed pixels get 0 in
// their fourth byte; pixels copied from the source keep it.
void MmxScale640To800Rgb32(const std::uint32_t* src, std::uint32_t* dst, int srcHeight, int dstPitch);
void MmxScale640To1024Rgb32(const std::uint32_t* src, std::uint32_t* dst, int srcHeight, int dstPitch);

// Blends src over dst by the source's fourth byte; both width x height, contiguous. The third argument
// is not used.
void MmxAlphaBlend32(const std::uint32_t* src, std::uint32_t* dst, int unused, int width, int height);

// dst becomes (256 d + (s - d) f) >> 8 per channel, f the low 16 bits of factor (0 keeps dst, 256
// gives src). Pixels go in pairs: an odd last pixel of a row is left as it is.
void MmxCrossFade32(const std::uint32_t* src, std::uint32_t* dst, int factor, int width, int height,
                    int dstPitch);
// Channels keep their top five bits; green lands in bits 6-10, so bit 5 of every result is 0.
void MmxCrossFade565(const std::uint16_t* src, std::uint16_t* dst, int factor, int width, int height,
                     int dstPitch);
void MmxCrossFade555(const std::uint16_t* src, std::uint16_t* dst, int factor, int width, int height,
                     int dstPitch);

// Ordered dither by a 4 x 4 table; pixels go in fours, a remainder of the row is left as it is.
void MmxDither32To555(const std::uint32_t* src, std::uint16_t* dst, int width, int height, int dstPitch);
void MmxDither32To565(const std::uint32_t* src, std::uint16_t* dst, int width, int height, int dstPitch);
