# nimbel_use_host_sequence(<target>): builds the host-call sequence interpreter into an
# executable, with the module's entry points (it creates everything through
# GetPluginFactory) and the counting allocation functions (which must live in the
# executable itself), and the leak suppressions for the font caches a view loads.
function(nimbel_use_host_sequence target)
  target_sources(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/support/HostSequence.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/RealtimeWatch.cpp
    ${PROJECT_SOURCE_DIR}/module/exports/Exports.cpp
    ${PROJECT_SOURCE_DIR}/tests/editor_cairo/LeakSuppressions.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE nimbel_module ${CMAKE_DL_LIBS})
endfunction()
