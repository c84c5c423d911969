# The Windows bundle's folder icon and snapshots. The pictures are the same on every
# platform, so they come from the host (Linux) build named by NIMBEL_HOST_BUILD_DIR, which
# paints the snapshots through its bundle and draws the icon:
#   <bundle>/desktop.ini, <bundle>/PlugIn.ico      Explorer shows the folder with the icon
#                                                  once the folder has the read-only or
#                                                  system attribute (the installer sets it)
#   <bundle>/Contents/Resources/Snapshots/*.png    the host bundle's snapshots
set(NIMBEL_HOST_BUILD_DIR "" CACHE PATH "Linux build folder whose tools and pictures the cross build uses")
if(NOT NIMBEL_HOST_BUILD_DIR)
  message(WARNING "NIMBEL_HOST_BUILD_DIR is not set: the Windows bundle gets no folder icon and no snapshots")
  return()
endif()

# Explorer reads desktop.ini as Windows text: CRLF line ends.
set(desktop_ini "${CMAKE_CURRENT_BINARY_DIR}/desktop.ini")
configure_file(${CMAKE_CURRENT_LIST_DIR}/desktop.ini.in "${desktop_ini}" @ONLY NEWLINE_STYLE CRLF)
set(host_icon "${NIMBEL_HOST_BUILD_DIR}/windows-folder-icon/PlugIn.ico")
set(host_bundle "${NIMBEL_HOST_BUILD_DIR}/${NIMBEL_PRODUCT_NAME}.vst3")
set(host_snapshots_made "${NIMBEL_HOST_BUILD_DIR}/tools/snapshots/snapshots.stamp")
set(stamp "${CMAKE_CURRENT_BINARY_DIR}/bundle-folder.stamp")
add_custom_command(
  OUTPUT "${stamp}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${NIMBEL_BUNDLE_DIR}"
  COMMAND ${CMAKE_COMMAND} -E copy "${desktop_ini}" "${host_icon}" "${NIMBEL_BUNDLE_DIR}/"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${NIMBEL_BUNDLE_DIR}/Contents/Resources/Snapshots"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${host_bundle}/Contents/Resources/Snapshots"
          "${NIMBEL_BUNDLE_DIR}/Contents/Resources/Snapshots"
  COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
  DEPENDS "${desktop_ini}" "${host_icon}" "${host_snapshots_made}"
  COMMENT "Copying the folder icon and the snapshots into the Windows bundle"
  VERBATIM)
add_custom_target(nimbel_bundle_folder ALL DEPENDS "${stamp}")
