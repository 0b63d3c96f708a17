# cmake -DFOLDER=<dir> -DFORBIDDEN=<include prefix> -P CheckIncludes.cmake
# Fails, naming each file and line, where a source or header of FOLDER
# (subfolders included) includes a header whose path starts with FORBIDDEN:
# a layer reaches the one below it through that layer's interfaces only.
if(NOT FOLDER OR NOT FORBIDDEN)
  message(FATAL_ERROR "usage: cmake -DFOLDER=<dir> -DFORBIDDEN=<prefix> -P CheckIncludes.cmake")
endif()
file(GLOB_RECURSE files "${FOLDER}/*.h" "${FOLDER}/*.cpp")
if(NOT files)
  message(FATAL_ERROR "no sources under ${FOLDER}")
endif()
set(found "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]${FORBIDDEN}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND found "${file}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " listed)
  message(FATAL_ERROR "headers of ${FORBIDDEN} included from ${FOLDER}:\n  ${listed}")
endif()
