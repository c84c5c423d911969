# Google Benchmark built from Debian's source package (scripts/fetch-benchmark-source.sh puts
# it in NIMBEL_BENCHMARK_SOURCE_DIR): the Windows benchmarks need it, Debian packaging the
# library for Linux only, and the Linux ones use it too, Debian's libbenchmark being built
# without NDEBUG (it reports itself a debug build). Always optimised, whatever the project's
# build type, as timings need. Without sources the installed package is used.
function(nimbel_use_google_benchmark)
  if(NOT NIMBEL_BENCHMARK_SOURCE_DIR OR NOT EXISTS ${NIMBEL_BENCHMARK_SOURCE_DIR}/CMakeLists.txt)
    find_package(benchmark REQUIRED)
    return()
  endif()
  if(TARGET benchmark::benchmark)
    return()
  endif()
  set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
  set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
  set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
  set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
  set(BENCHMARK_ENABLE_LTO OFF CACHE BOOL "" FORCE)
  set(BENCHMARK_USE_BUNDLED_GTEST OFF CACHE BOOL "" FORCE)
  # Given as Debian's build of the package gives it (its sources do not read it from Git).
  file(STRINGS ${NIMBEL_BENCHMARK_SOURCE_DIR}/CMakeLists.txt benchmark_project REGEX "^project *\\(benchmark VERSION")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" benchmark_version "${benchmark_project}")
  set(GIT_VERSION "${benchmark_version}" CACHE STRING "" FORCE)
  # The release flags on top of the build type's own (this function's scope only).
  string(APPEND CMAKE_CXX_FLAGS " ${CMAKE_CXX_FLAGS_RELEASE}")
  add_subdirectory(${NIMBEL_BENCHMARK_SOURCE_DIR} ${CMAKE_BINARY_DIR}/benchmark EXCLUDE_FROM_ALL SYSTEM)
endfunction()
