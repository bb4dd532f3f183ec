# Writes the titles of the demo's saves as a string listing (strpack) into OUT: for each slot 1 to
# 20 and each place the save page knows, string 1000 + 100 × the place + the slot, naming the slot
# and the place (place 0: none, a save made while the visit stands nowhere).
set(places "" "the hall" "the tower" "the puzzle room")
set(text "# The saves' titles (demo/SaveTitles.cmake): 1000 + 100 x the place + the slot.\n")
foreach(slot RANGE 1 20)
  set(place 0)
  foreach(name IN LISTS places)
    math(EXPR id "1000 + 100 * ${place} + ${slot}")
    if(name STREQUAL "")
      string(APPEND text "${id}\tSlot ${slot}\n")
    else()
      string(APPEND text "${id}\tSlot ${slot}: ${name}\n")
    endif()
    math(EXPR place "${place} + 1")
  endforeach()
endforeach()
file(WRITE ${OUT} "${text}")
