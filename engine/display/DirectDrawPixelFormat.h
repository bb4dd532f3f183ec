// Conversions between DirectDraw's pixel-format description and the engine's CPixelFormat.
#pragma once

#include "engine/image/PixelFormat.h"
#include "host/DirectDraw.h"

DDPIXELFORMAT PixelFormatToDDPF(const CPixelFormat& format);
CPixelFormat DDPFToPixelFormat(const DDPIXELFORMAT& ddpf);
