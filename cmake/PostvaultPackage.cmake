# The Debian package CPack makes of what `cmake --install` installs (scripts/package.sh:
# build/postvault_<version>_amd64.deb).
# Its dependencies are those of the libraries the program links
# (dpkg-shlibdeps reads them from the executable), so a library added later is declared
# without an edit here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME postvault)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Postvault developers")
set(CPACK_PACKAGE_CONTACT "Postvault maintainers <maintainers@users.noreply.c-seed-b7f2d115.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal e-mail archive for Outlook Express and Outlook stores")
set(CPACK_PACKAGE_DESCRIPTION
  "Postvault reads Outlook Express stores (.dbx) and Outlook stores (PST/OST) of\n"
  "old Windows installations itself, parses every message and keeps each one,\n"
  "with its complete raw text, once, in a private, password-protected repository\n"
  "(an SQLCipher database).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop's opener and mail composer (xdg-open, xdg-email); Qt's Wayland platform.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
