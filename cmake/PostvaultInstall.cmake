# What `cmake --install` puts where:
#
#   bin/postvault
#   share/postvault/             the data files the build made and the user guide; an
#                                installed program copies the data files into each user's
#                                program folder, $XDG_DATA_HOME/postvault/, on first start
#   share/applications/postvault.desktop
#   share/icons/hicolor/{scalable,256x256}/apps/postvault.{svg,png}
#   share/man/man1/postvault.1.gz
#   share/doc/postvault/copyright the licence, in Debian's machine-readable form
set(D ${PROJECT_SOURCE_DIR}/dist)
set(out ${CMAKE_BINARY_DIR}/dist)

install(TARGETS postvault RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The data files are made for installing in a folder of their own: the ones in the program
# folder of the build tree are the build tree program's, which runs change (a load fills
# its repository), and no user's messages may go into a package.
set(pv_installed_data ${out}/data/emlParameter.pvd ${out}/data/emlTemplate.pvd ${out}/data/emlRepository.pvd)
add_custom_command(
  OUTPUT ${pv_installed_data}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:pv_make_data_files> ${out}/data
  DEPENDS pv_make_data_files
  COMMENT "Making the data files to install in ${out}/data"
  VERBATIM)
add_custom_target(pv_installed_data_files ALL DEPENDS ${pv_installed_data})
install(FILES ${pv_installed_data} ${PROJECT_SOURCE_DIR}/src/ui/help/pvHelp.html
  DESTINATION ${CMAKE_INSTALL_DATADIR}/postvault)
install(FILES ${D}/postvault.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The PNG is the SVG rendered once: rsvg-convert -w 256 -h 256 postvault.svg -o postvault.png
install(FILES ${D}/postvault.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${D}/postvault.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# The manual page carries the project's version; installed compressed, as Debian wants it.
configure_file(${D}/postvault.1.in ${out}/postvault.1 @ONLY)
add_custom_command(
  OUTPUT ${out}/postvault.1.gz
  COMMAND gzip -9 -n -c ${out}/postvault.1 > ${out}/postvault.1.gz
  DEPENDS ${out}/postvault.1
  COMMENT "Compressing the manual page")
add_custom_target(pv_man_page ALL DEPENDS ${out}/postvault.1.gz)
install(FILES ${out}/postvault.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright file: the header of Debian's format 1.0 and the licence's full text as
# its License paragraph (each line indented, an empty one written as " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" licence "${licence}")
string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" licence "${licence}")
file(WRITE ${out}/copyright.new
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Postvault\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 The Postvault developers\n"
  "License: GPL-3+\n"
  "\n"
  "License: GPL-3+\n"
  " This program is free software: you can redistribute it and/or modify it under the\n"
  " terms of the GNU General Public License as published by the Free Software\n"
  " Foundation, either version 3 of the License, or (at your option) any later version.\n"
  " .\n"
  " ${licence}\n")
# Rewritten only when it changes, so that a configure run does not make it new.
configure_file(${out}/copyright.new ${out}/copyright COPYONLY)
install(FILES ${out}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/postvault)
