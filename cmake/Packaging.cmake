# What a user installs. Two Debian packages, made by CPack from the install rules below:
#   kav-updater        the wizard kavupdate and the station window kavstation (each with its
#                      menu entry and the icon) and kavflash
#   kav-updater-tools  kavsim and kavmkimage, for benches and training
# Each program comes with its manual page; the packages carry the README, the copyright
# file and a changelog. Needs help2man, ImageMagick's convert and gzip at build time.
include(GNUInstallDirs)

find_program(KAV_HELP2MAN help2man REQUIRED)
find_program(KAV_GZIP gzip REQUIRED)

set(kav_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(kav_staged ${CMAKE_BINARY_DIR}/packaging)
set(kav_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Dates written into the pages and the changelog follow SOURCE_DATE_EPOCH when it is set,
# so that the same commit gives the same packages.
string(TIMESTAMP kav_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(KAV_PACKAGE_MAINTAINER "KAV updater maintainers <maintainers@users.noreply.c-seed-560876bc.example>"
    CACHE STRING "Maintainer field of the Debian packages")

set(kav_generated)

# kav_manpage(<program> <one-line description> [INCLUDE <file>]): the page from the
# program's own --help and that of each of its commands, plus the sections of an optional
# help2man include file.
function(kav_manpage program name)
  cmake_parse_arguments(M "" "INCLUDE" "" ${ARGN})
  set(page ${kav_staged}/${program}.1)
  # help2man names the page after the program it runs, so the one it runs has that name.
  set(shown ${kav_staged}/help/${program})
  file(GENERATE OUTPUT ${shown}
       CONTENT "#!/bin/sh\nexec ${kav_packaging}/help-with-commands $<TARGET_FILE:${program}> \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(include)
  if(M_INCLUDE)
    set(include --include=${M_INCLUDE})
  endif()
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${KAV_HELP2MAN} --no-info --no-discard-stderr --section=1
            --version-string=${PROJECT_VERSION} --name=${name} ${include} --output=${page} ${shown}
    COMMAND ${KAV_GZIP} -9nkf ${page}
    DEPENDS ${program} ${kav_packaging}/help-with-commands ${M_INCLUDE}
    COMMENT "Manual page of ${program}"
    VERBATIM)
  set(kav_generated ${kav_generated} ${page}.gz PARENT_SCOPE)
endfunction()

# kav_gzipped(<source> <staged name>): a copy of a file, compressed as Debian wants.
function(kav_gzipped source staged)
  set(copy ${kav_staged}/${staged})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${KAV_GZIP} -9nkf ${copy}
    DEPENDS ${source}
    VERBATIM)
  set(kav_generated ${kav_generated} ${copy}.gz PARENT_SCOPE)
endfunction()

kav_manpage(kavflash "rewrite the firmware of a KAV device over a serial line"
            INCLUDE ${kav_packaging}/kavflash.h2m)
kav_manpage(kavstation "update the firmware of several KAV devices at once, in a window"
            INCLUDE ${kav_packaging}/kavstation.h2m)
kav_manpage(kavsim "serve a simulated KAV device behind a pseudo-terminal")
kav_manpage(kavmkimage "write sample KAV firmware images")
kav_gzipped(${kav_packaging}/kavupdate.1 kavupdate.1)
configure_file(${kav_packaging}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog.source @ONLY)
kav_gzipped(${CMAKE_CURRENT_BINARY_DIR}/changelog.source changelog)

# The menu icon.
include(${CMAKE_CURRENT_LIST_DIR}/ProgramIcon.cmake)
set(kav_icon_sizes 48 128)
foreach(size IN LISTS kav_icon_sizes)
  set(icon ${kav_staged}/icon-${size}/kav-updater.png)
  kav_program_icon(${icon} "Icon ${size}x${size}" -resize ${size}x${size} -strip
                   -define png:exclude-chunks=date,time png32:${icon})
  list(APPEND kav_generated ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          COMPONENT updater)
endforeach()
add_custom_target(kav_package_files ALL DEPENDS ${kav_generated})

install(TARGETS kavupdate kavstation kavflash RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT updater)
install(FILES ${kav_packaging}/kav-updater.desktop ${kav_packaging}/kavstation.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT updater)
install(FILES ${kav_staged}/kavupdate.1.gz ${kav_staged}/kavstation.1.gz ${kav_staged}/kavflash.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT updater)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${kav_packaging}/copyright ${kav_staged}/changelog.gz
        DESTINATION ${kav_doc}/kav-updater COMPONENT updater)
# Installed, never enabled: a line chooses the store and the address first.
install(FILES ${kav_packaging}/kavflash-serve.service DESTINATION lib/systemd/system COMPONENT updater)

install(TARGETS kavsim kavmkimage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${kav_staged}/kavsim.1.gz ${kav_staged}/kavmkimage.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(FILES ${kav_packaging}/copyright ${kav_staged}/changelog.gz
        DESTINATION ${kav_doc}/kav-updater-tools COMPONENT tools)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kav-updater)
set(CPACK_PACKAGE_VENDOR "KAV updater maintainers")
set(CPACK_PACKAGE_CONTACT "${KAV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL updater tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE kav-updater)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KAV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_UPDATER_PACKAGE_NAME kav-updater)
# The wizard's layout font falls back to IPA P Gothic, and it loads Qt's Japanese texts at
# start; the libraries themselves are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_UPDATER_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_UPDATER_DESCRIPTION "firmware updater for KAV devices on an RS-232 line
kavupdate is the six-page wizard with which operators rewrite the firmware
of a KAV device over a serial cable: choose the port and the firmware image,
start, watch the progress and read the version that the new firmware
reports. kavstation updates several devices at once in one window, a tile
per port, with the day's units from the records. kavflash runs the same
update from the command line, for benches and scripts.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kav-updater-tools)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "simulated KAV device and sample images
kavsim serves a simulated KAV device behind a pseudo-terminal, with faults
to choose, so that the updater can be tried and taught without a device.
kavmkimage writes sample firmware images for it.")

include(CPack)
