# External libraries, found once for every folder. Imported targets are global so that any
# folder's library can link them by name.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Boost 1.74 REQUIRED)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0 gio-2.0 gio-unix-2.0 gobject-2.0)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-4.1)
pkg_check_modules(WEBKIT_EXT REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-web-extension-4.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET GLOBAL libnotify)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec libbrotlienc)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11 xrandr xcomposite xdamage xfixes xi xtst xext xres)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET GLOBAL libpulse)
