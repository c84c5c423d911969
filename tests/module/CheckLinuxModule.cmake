# Checks what the Linux plug-in module asks of the system that loads it, read from outside
# with readelf:
#   - it exports exactly the VST 3 entry points (InitDll, ExitDll, ModuleEntry, ModuleExit,
#     GetPluginFactory) and no other symbol a host's own could clash with;
#   - it needs no C++ runtime or compiler support library (libstdc++, libgcc_s), so hosts
#     built with another C++ runtime load it;
#   - the newest glibc symbol version it needs is at most the floor README.md states
#     ("needs glibc **X.Y** or newer").
# Run with -DREADELF=... -DMODULE=... -DREADME=...
cmake_policy(VERSION 3.25)
function(read_elf out)
  execute_process(COMMAND ${READELF} -W ${ARGN} ${MODULE} OUTPUT_VARIABLE text RESULT_VARIABLE failed
                  ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "readelf ${ARGN} cannot read ${MODULE}: ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Defined dynamic symbols: rows "Num: Value Size Type Bind Vis Ndx Name[@version]" whose
# section index is not UND.
read_elf(symbols --dyn-syms)
string(REPLACE "\n" ";" rows "${symbols}")
set(exports "")
foreach(row ${rows})
  if(row MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_]+ +(GLOBAL|WEAK|UNIQUE) +[A-Z]+ +([A-Z0-9]+) +([^ @]+)")
    if(NOT CMAKE_MATCH_2 STREQUAL "UND")
      list(APPEND exports "${CMAKE_MATCH_3}")
    endif()
  endif()
endforeach()
list(SORT exports)
set(entry_points ExitDll GetPluginFactory InitDll ModuleEntry ModuleExit)
if(NOT exports STREQUAL entry_points)
  set(extra ${exports})
  list(REMOVE_ITEM extra ${entry_points})
  list(LENGTH extra extra_count)
  list(SUBLIST extra 0 10 first_extra)
  message(FATAL_ERROR "the module exports symbols beyond the entry points (${extra_count}, first: ${first_extra}); "
                      "exports: ${exports}")
endif()

read_elf(dynamic --dynamic)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
foreach(entry ${needed})
  if(entry MATCHES "libstdc\\+\\+|libgcc_s|libc\\+\\+")
    message(FATAL_ERROR "the module needs a C++ runtime library: ${entry}")
  endif()
endforeach()

# The versions the module needs, from its version-needs section.
read_elf(versions --version-info)
string(REGEX MATCHALL "Name: [A-Z_]+[0-9.]+" needed_versions "${versions}")
set(newest_glibc "0")
foreach(entry ${needed_versions})
  string(REGEX REPLACE "^Name: " "" version "${entry}")
  if(version MATCHES "^(GLIBCXX|CXXABI|GCC)_")
    message(FATAL_ERROR "the module needs ${version} of the C++ runtime or libgcc_s")
  endif()
  if(version MATCHES "^GLIBC_([0-9.]+)$" AND CMAKE_MATCH_1 VERSION_GREATER newest_glibc)
    set(newest_glibc "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(newest_glibc STREQUAL "0")
  message(FATAL_ERROR "no glibc symbol version found in ${MODULE}: is it a Linux module?")
endif()

file(READ "${README}" readme)
if(NOT readme MATCHES "needs glibc \\*\\*([0-9]+\\.[0-9]+)\\*\\* or newer")
  message(FATAL_ERROR "README.md states no glibc floor (\"needs glibc **X.Y** or newer\")")
endif()
set(floor "${CMAKE_MATCH_1}")
if(newest_glibc VERSION_GREATER floor)
  message(FATAL_ERROR "the module needs GLIBC_${newest_glibc}, above the floor GLIBC_${floor} README.md states")
endif()
message(STATUS "exports: ${exports}; newest glibc version needed: GLIBC_${newest_glibc} (floor ${floor})")
