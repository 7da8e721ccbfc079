# The Debian package (CPack, `cpack -G DEB` in a release build) and the per-user installer (the
# target `installer`: a makeself archive of the tree installed for ~/.local). Both hold what the
# install rules of cmake/QuorlInstall.cmake put into their prefix, stripped.

set(QUORL_PACKAGE_MAINTAINER "Quorl <packages@quorl.app>" CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUORL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QUORL_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${QUORL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so shlibdeps cannot see them: the WebRTC engine, RTP, Opus and the ICE
# agent of screen sharing are GStreamer plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-nice")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The desktop client of the Quorl voice, chat and screen-sharing service:
the service's web client in a window of its own, with screen and window
sharing, game detection, global hotkeys and push-to-talk, a tray icon and
signed self-update.")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)

# The per-user installer that the self-update downloads and runs. The update protocol names
# installers "*.exe"; this one is a self-extracting shell archive.
# Named like the Debian package, with the same architecture name.
find_program(QUORL_DPKG dpkg)
set(quorl_arch ${CMAKE_SYSTEM_PROCESSOR})
if(QUORL_DPKG)
  execute_process(COMMAND ${QUORL_DPKG} --print-architecture OUTPUT_VARIABLE quorl_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(QUORL_INSTALLER_FILE
  ${CMAKE_BINARY_DIR}/packages/${QUORL_PACKAGE_NAME}_${PROJECT_VERSION}_${quorl_arch}-setup.exe)
set(quorl_installer_stage ${CMAKE_BINARY_DIR}/installer-tree)
add_custom_target(installer
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${quorl_installer_stage}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${quorl_installer_stage} --strip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packages
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/make-installer ${quorl_installer_stage} ${QUORL_INSTALLER_FILE}
          "Quorl ${PROJECT_VERSION}"
  DEPENDS quorl
  COMMENT "Making the per-user installer"
  VERBATIM)
