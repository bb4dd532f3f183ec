# Writes the demo's ini, naming the install root, unless it is there already and names that root:
# the game keeps the player's options in it.
#   cmake -DINI=.../Q4_Game.ini -DROOT=... -P Ini.cmake
cmake_minimum_required(VERSION 3.16)
if(EXISTS ${INI})
  file(READ ${INI} kept)
  string(REPLACE "\r" "" kept "${kept}")
  string(FIND "${kept}" "[INSTALL]\nPATH=${ROOT}\n" at)
  if(at EQUAL 0)
    return()
  endif()
endif()
file(WRITE ${INI} "[INSTALL]\r\nPATH=${ROOT}\r\nLANGUAGE=English\r\n")
