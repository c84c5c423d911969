# Checks that the Windows plug-in DLL exports exactly InitDll, ExitDll and GetPluginFactory,
# imports only system DLLs (no MinGW runtime DLL beside it) and carries no time stamp in its
# header (two builds of one commit give the same bytes). Run with -DOBJDUMP=... -DMODULE=...
cmake_policy(VERSION 3.25)  # if(IN_LIST)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read ${MODULE}")
endif()

# The export names follow the "[Ordinal/Name Pointer] Table" heading, up to a blank line.
string(FIND "${dump}" "Name Pointer] Table" table_start)
if(table_start EQUAL -1)
  message(FATAL_ERROR "no export table in ${MODULE}")
endif()
string(SUBSTRING "${dump}" ${table_start} -1 table)
string(FIND "${table}" "\n\n" table_end)
string(SUBSTRING "${table}" 0 ${table_end} table)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_]*" export_rows "${table}")
set(exports "")
foreach(row ${export_rows})
  string(REGEX REPLACE "\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
if(NOT exports STREQUAL "ExitDll;GetPluginFactory;InitDll")
  message(FATAL_ERROR "unexpected exports: ${exports}")
endif()

# Only DLLs every Windows installation has: the C runtime, the kernel, windowing, GDI and
# GDI+ for the editor, and COM for the memory streams its images are decoded from. A MinGW
# runtime DLL (or anything else) would have to travel beside the plug-in.
set(allowed_imports kernel32.dll msvcrt.dll user32.dll gdi32.dll gdiplus.dll ole32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import ${imports})
  string(REGEX REPLACE "DLL Name: *" "" name "${import}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" lower)
  if(lower MATCHES "libstdc|libgcc|libwinpthread")
    message(FATAL_ERROR "the plug-in depends on a MinGW runtime DLL: ${name}")
  endif()
  if(NOT lower IN_LIST allowed_imports)
    message(FATAL_ERROR "the plug-in imports ${name}, which is not among the system DLLs it may use")
  endif()
endforeach()
# The image header's stamp, as objdump prints it: 0 reads as the start of 1970.
if(NOT dump MATCHES "\nTime/Date[ \t]+Thu Jan  1 00:00:00 1970\n")
  string(REGEX MATCH "Time/Date[^\n]*" stamp "${dump}")
  message(FATAL_ERROR "the module's header carries a time stamp (${stamp})")
endif()
message(STATUS "exports: ${exports}")
