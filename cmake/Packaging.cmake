# SPDX-License-Identifier: GPL-3.0-or-later
# Debian package: cmake --build <dir> && cpack --config <dir>/CPackConfig.cmake -G DEB
set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvane Software")
set(CPACK_PACKAGE_CONTACT "Orvane Software <kestrin@orvane.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://orvane.example/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal reminder that waits in the system tray")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrin keeps a list of reminders, each with a time of day, a start date
and a frequency (once, daily, weekly, monthly or annually), and presents
each one when it falls due: a popup with its text, a sound, and the file or
program it names. From the popup it can remind you again after 1 to 60
minutes. Kestrin runs hidden in the system tray.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps finds the Qt libraries the executable links; their packages also carry the X11
# platform and sound plugins loaded at run time. The SVG plugins that draw the button glyphs are
# loaded without being linked, so shlibdeps cannot see them: their package is named here, and
# the computed list is added to it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6 (>= 6.4)")
# The alert sound of reminders without a sound file of their own. On a Wayland session Kestrin
# runs through XWayland, where the popup can stay on top and windows can be centred, and
# natively through Qt's Wayland plugin where there is no XWayland. Neither is needed on X11, so
# they are recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sound-theme-freedesktop, xwayland, qt6-wayland")
# Desktop notifications are shown by the desktop's own daemon; a bare window manager may lack one.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "notification-daemon")

include(CPack)
