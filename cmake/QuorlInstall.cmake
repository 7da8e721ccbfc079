# What `cmake --install` puts into the prefix (default /usr/local; a per-user prefix such as
# ~/.local works the same way). The program lives in one
# folder, lib/quorl, which the per-user installer can replace as a whole; bin/quorl leads to it.
# The web engine (Qt WebEngine and its QtWebEngineProcess) comes from the system's packages.
#
#   bin/quorl                                   -> ../lib/quorl/quorl
#   lib/quorl/quorl                             the program
#   share/applications/app.quorl.desktop.desktop
#   share/icons/hicolor/<size>/apps/app.quorl.desktop.png
#   share/doc/quorl-desktop/copyright, changelog.gz
#
# The start page and the window icons are compiled into the program.

set(QUORL_INSTALL_DIR lib/quorl)

install(TARGETS quorl RUNTIME DESTINATION ${QUORL_INSTALL_DIR})

# hicolor holds the 2x image of the 128-pixel size in "128x128@2".
foreach(size 16x16 24x24 32x32 48x48 64x64 128x128 128x128@2x)
  string(REPLACE "@2x" "@2" folder ${size})
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${size}.png
    DESTINATION share/icons/hicolor/${folder}/apps RENAME ${QUORL_APP_ID}.png)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/${QUORL_PACKAGE_NAME})
# The changelog, compressed as Debian keeps it (no name or time in the gzip header).
install(CODE "
  set(quorl_doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/doc/${QUORL_PACKAGE_NAME}\")
  message(STATUS \"Installing: \${quorl_doc}/changelog.gz\")
  execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog
                  OUTPUT_FILE \${quorl_doc}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD \${quorl_doc}/changelog.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${quorl_doc}/changelog.gz)
")

# The launcher link and the desktop entry name the prefix the files are installed for, known
# only when installing (cmake --install --prefix, or the package's prefix).
install(CODE "
  set(quorl_desktop_in \"${CMAKE_SOURCE_DIR}/packaging/${QUORL_APP_ID}.desktop.in\")
  set(quorl_app_id \"${QUORL_APP_ID}\")
  set(quorl_install_dir \"${QUORL_INSTALL_DIR}\")
")
install(CODE [[
  set(quorl_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${quorl_root}/bin")
  file(CREATE_LINK "../${quorl_install_dir}/quorl" "${quorl_root}/bin/quorl" SYMBOLIC)
  message(STATUS "Installing: ${quorl_root}/bin/quorl")

  # Exec= of a desktop entry: quoted when the path holds a reserved character, then with the
  # file format's own escaping of '\' and '%'.
  set(exec "${CMAKE_INSTALL_PREFIX}/bin/quorl")
  if(exec MATCHES "[][ \t\n\"'\\\\><~|&;$*?#()`%=]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
    set(exec "\"${exec}\"")
  endif()
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "%" "%%" exec "${exec}")
  set(QUORL_DESKTOP_EXEC "${exec}")
  set(entry "${quorl_root}/share/applications/${quorl_app_id}.desktop")
  configure_file("${quorl_desktop_in}" "${entry}" @ONLY)
  message(STATUS "Installing: ${entry}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${quorl_root}/bin/quorl" "${entry}")
]])
