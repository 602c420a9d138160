# The Debian package of VELTA: `make package` (cpack -G DEB in the build
# directory) packs what `cmake --install` installs, under /usr.
#
# The libraries the programs link (Qt 6 among them) become dependencies
# through dpkg-shlibdeps; the fonts that the dialogs ask for by name are
# loaded at run time and so are named here.

set(VELTA_MAINTAINER "VELTA developers <velta-dev@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velta)
set(CPACK_PACKAGE_VENDOR "VELTA developers")
set(CPACK_PACKAGE_CONTACT "${VELTA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sort, merge and grep text files of a multibyte code page")
set(CPACK_PACKAGE_DESCRIPTION
    "VELTA turns one text file into another by running up to three tools in an
order you choose: sort orders the lines by a key that starts at a byte
column, merge appends a second file, and grep keeps (or drops) the lines
that hold a fixed string. Text is handled as bytes of a multibyte code page
such as Shift-JIS.

The package holds the desktop program velta, with a Japanese user interface
and its help, and velta-cli, which runs the same checks and tools from a
terminal or a script.")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELTA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(VELTA_DESKTOP)
  # The toolkit's own texts (file dialogs, edit menus) in Japanese come with
  # qt6-translations-l10n; without it they would be English.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "fonts-ipafont-mincho, fonts-ipafont-gothic, fonts-liberation2, qt6-translations-l10n")
  # A Wayland session runs the program natively with the toolkit's Wayland
  # plug-in; without it, through XWayland.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
endif()

include(CPack)
