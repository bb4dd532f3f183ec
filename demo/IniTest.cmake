# The demo's ini writer (Ini.cmake) on the inis a build meets: rewritten only when it names another
# install root, and the player's options kept whatever else changes.
#   cmake -DWRITER=.../Ini.cmake -DWORK=<scratch folder> -P IniTest.cmake
cmake_minimum_required(VERSION 3.16)

file(REMOVE_RECURSE "${WORK}")
set(root "${WORK}/install")
file(MAKE_DIRECTORY "${root}" "${WORK}/other")
file(CREATE_LINK "${root}" "${WORK}/link" SYMBOLIC)
set(ini "${WORK}/Q4_Game.ini")
set(passed 0)
set(failed 0)

# The file Ini.cmake leaves from `before` (no file when "<none>"), with \r\n written as \n.
function(run_writer before out)
  file(REMOVE "${ini}")
  if(NOT before STREQUAL "<none>")
    file(WRITE "${ini}" "${before}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DINI=${ini} -DROOT=${root} -P ${WRITER} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(${out} "<failed: ${rc}>" PARENT_SCOPE)
    return()
  endif()
  file(READ "${ini}" after)
  string(REPLACE "\r\n" "\n" after "${after}")
  set(${out} "${after}" PARENT_SCOPE)
endfunction()

function(expect name before expected)
  run_writer("${before}" after)
  if(after STREQUAL expected)
    math(EXPR n "${passed} + 1")
    set(passed ${n} PARENT_SCOPE)
  else()
    math(EXPR n "${failed} + 1")
    set(failed ${n} PARENT_SCOPE)
    message("FAILED ${name}\n--- before:\n${before}\n--- expected:\n${expected}\n--- got:\n${after}")
  endif()
endfunction()

set(fresh "[INSTALL]\nPATH=${root}\nLANGUAGE=English\n")
set(options "[OPTION]\nSubtitles=off\nSpeed=fast\nMusic=40\nVoices=70\n")

# Kept as it is: the same root however it is spelled (the file is not rewritten, so the test texts
# keep their own line ends).
foreach(case
    "as written|[INSTALL]\r\nPATH=${root}\r\nLANGUAGE=English\r\n${options}"
    "keys swapped|[INSTALL]\nLANGUAGE=English\nPATH=${root}\n${options}"
    "trailing slash|[INSTALL]\nPATH=${root}/\nLANGUAGE=English\n${options}"
    "options first|${options}[INSTALL]\nPATH=${root}\nLANGUAGE=English\n"
    "other case and spaces|[ install ]\n  path = ${root}\nLANGUAGE=English\n${options}"
    "quoted|[INSTALL]\nPATH=\"${root}\"\n${options}"
    "dot and double slash|[INSTALL]\nPATH=${WORK}//install/.\n${options}"
    "a link to it|[INSTALL]\nPATH=${WORK}/link\n${options}"
    "another language|[INSTALL]\nPATH=${root}\nLANGUAGE=French\n${options}"
    "an option with a semicolon and a bracket|[INSTALL]\nPATH=${root}\n[OPTION]\nName=a;b[c\n")
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} name)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${case}" ${from} -1 before)
  string(REPLACE "\r\n" "\n" unchanged "${before}")
  expect("kept: ${name}" "${before}" "${unchanged}")
endforeach()

# Written anew: no ini, no root, another root; the options follow the new INSTALL section.
expect("missing" "<none>" "${fresh}")
expect("empty" "" "${fresh}")
expect("no path" "[INSTALL]\nLANGUAGE=English\n${options}" "${fresh}${options}")
expect("empty path" "[INSTALL]\nPATH=\n${options}" "${fresh}${options}")
expect("another root" "[INSTALL]\nPATH=${WORK}/other\nLANGUAGE=English\n${options}" "${fresh}${options}")
expect("another root, options first" "${options}\n[INSTALL]\nPATH=${WORK}/other\n" "${fresh}${options}")
expect("path in another section" "[SETUP]\nPATH=${root}\n${options}" "${fresh}${options}")
expect("a semicolon and a bracket kept" "[INSTALL]\nPATH=/elsewhere\n[Option]\nName=a;b[c\nQuickSlot=saved\n"
       "${fresh}[Option]\nName=a;b[c\nQuickSlot=saved\n")

message("${passed} passed, ${failed} failed")
if(failed GREATER 0)
  message(FATAL_ERROR "the ini writer failed ${failed} case(s)")
endif()
