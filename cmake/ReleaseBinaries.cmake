# Release binaries: the same bytes from every build of one commit, whatever folder it is
# built in, and debug information that is kept but not shipped.
#   - Every file name the compiler records (__FILE__, debug information) has the source
#     folder replaced by "." and the build folder by "build". The build folder is mapped
#     last so that it wins when it lies inside the source folder (GCC tries the maps in
#     reverse order, Clang the longest first).
#   - Windows images carry no link time stamp.
#   - Everything is compiled with debug information; nimbel_split_debug_info() moves the
#     module's into <build>/debug-symbols/ and strips the module.
# Nothing here reads the clock, so SOURCE_DATE_EPOCH has nothing to replace in the
# binaries (the compiler itself honours it for __DATE__ and __TIME__, which we never use).
set(NIMBEL_RELEASE_BINARIES OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$" AND NOT NIMBEL_SANITIZE AND NOT NIMBEL_TSAN AND NOT NIMBEL_FUZZ)
  set(NIMBEL_RELEASE_BINARIES ON)
endif()

# Where the stripped modules' debug information goes (never into the bundle).
set(NIMBEL_DEBUG_SYMBOL_DIR "${CMAKE_BINARY_DIR}/debug-symbols" CACHE INTERNAL "")

if(NIMBEL_RELEASE_BINARIES)
  set(c_family "$<COMPILE_LANGUAGE:C,CXX>")  # not the Windows resource compiler
  add_compile_options("$<${c_family}:-g>"
    "$<${c_family}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
    "$<${c_family}:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
endif()
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# nimbel_split_debug_info(<module target>)
#   After each link of a release build: the debug information is copied to
#   <build>/debug-symbols/<module file name>.debug, the module is stripped of it and of its
#   symbol table (the exports stay), and the module names the debug file by a debug link
#   (file name and checksum), where debuggers look for it.
function(nimbel_split_debug_info target)
  if(NOT NIMBEL_RELEASE_BINARIES)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
    message(FATAL_ERROR "objcopy and strip are needed to split the module's debug information (binutils)")
  endif()
  set(debug_file "${NIMBEL_DEBUG_SYMBOL_DIR}/$<TARGET_FILE_NAME:${target}>.debug")
  # objcopy and strip write the time of day into a Windows image's header unless
  # SOURCE_DATE_EPOCH says otherwise; 0, as the linker leaves it (--no-insert-timestamp).
  set(binutils ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${NIMBEL_DEBUG_SYMBOL_DIR}"
    COMMAND ${binutils} ${CMAKE_OBJCOPY} --only-keep-debug "$<TARGET_FILE:${target}>" "${debug_file}"
    COMMAND ${binutils} ${CMAKE_STRIP} --strip-all "$<TARGET_FILE:${target}>"
    COMMAND ${binutils} ${CMAKE_OBJCOPY} "--add-gnu-debuglink=${debug_file}" "$<TARGET_FILE:${target}>"
    COMMENT "Keeping the module's debug information in debug-symbols/ and stripping the module"
    VERBATIM)
endfunction()
