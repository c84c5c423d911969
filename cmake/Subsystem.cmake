# nimbel_add_subsystem(<target> DEPS <targets...> [SYSTEM <libs...>])
#   A subsystem library made of every .cpp file in the calling folder (platform folders
#   excluded), so that new files need no CMake edit. A folder with no sources yet gives an
#   interface target, so dependants can already link it.
function(nimbel_add_subsystem target)
  cmake_parse_arguments(S "" "" "DEPS;SYSTEM" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${S_DEPS} ${S_SYSTEM})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${S_DEPS} ${S_SYSTEM})
  endif()
endfunction()
