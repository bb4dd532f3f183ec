#pragma once

#include "lua32/LuaApi.h"
