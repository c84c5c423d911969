# Remakes the user guide's pictures with scripts/make-guide-pictures.sh into a folder of the
# test's own (never over docs/pictures) and checks them against the guide: every picture a
# page of docs/ shows is made, is a PNG and is committed in docs/pictures, and the script
# makes and the folder holds no picture the guide does not show.
# Run with -DSCRIPT=... -DBUNDLE=... -DRENDER=... -DOUT=... -DDOCS=...
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
include("${CMAKE_CURRENT_LIST_DIR}/PngFiles.cmake")
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND bash "${SCRIPT}" "${BUNDLE}" "${OUT}" "${RENDER}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "make-guide-pictures.sh failed (${failed}):\n${printed}\n${errors}")
endif()

# The pictures the pages show, as ![...](pictures/NAME.png). (A match must not hold "]":
# CMake's lists do not split inside square brackets.)
file(GLOB pages "${DOCS}/*.md")
set(shown "")
foreach(page ${pages})
  file(READ "${page}" text)
  string(REGEX MATCHALL "\\(pictures/[A-Za-z0-9._-]+\\.png\\)" links "${text}")
  foreach(link ${links})
    string(REGEX REPLACE "^\\(pictures/(.*)\\)$" "\\1" name "${link}")
    list(APPEND shown "${name}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES shown)
if(NOT shown)
  message(FATAL_ERROR "no page of ${DOCS} shows a picture")
endif()

foreach(name ${shown})
  require_png("${OUT}/${name}" "${name}, which the guide shows,")
  if(NOT EXISTS "${DOCS}/pictures/${name}")
    message(FATAL_ERROR "the guide shows ${name}, but docs/pictures does not hold it")
  endif()
endforeach()

file(GLOB made RELATIVE "${OUT}" "${OUT}/*.png")
file(GLOB committed RELATIVE "${DOCS}/pictures" "${DOCS}/pictures/*")
foreach(name ${made} ${committed})
  if(NOT name IN_LIST shown)
    message(FATAL_ERROR "${name} is made or committed but no page of the guide shows it")
  endif()
endforeach()
list(LENGTH shown count)
message(STATUS "the guide's ${count} pictures were made in ${OUT}")
