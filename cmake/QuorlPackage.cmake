# The Debian package (CPack, `cpack -G DEB` in a release build): what the install rules of
# cmake/QuorlInstall.cmake put into /usr, stripped.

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
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The desktop client of the Quorl voice, chat and screen-sharing service:
the service's web client in a window of its own, with screen and window
sharing, game detection, global hotkeys and push-to-talk, a tray icon and
signed self-update.")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
