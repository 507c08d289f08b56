# Installation and the Debian package. The programs live together in lib/mirvale (Mirvale expects
# lan/ with the link server, the language files and the manuals beside it); bin/ holds links to
# them. The marker file mirvale.installed tells the programs to keep their working files in the
# user's data directory instead of beside themselves.
#
# The package is stripped; the debug information goes into mirvale-dbgsym_<version>_amd64.ddeb
# (files under /usr/lib/debug/.build-id), so crash reports from the field can be symbolised.
# Dependencies on shared libraries are computed by dpkg-shlibdeps; only the plug-ins the programs
# load at run time are named by hand.
include(GNUInstallDirs)
set(MIRVALE_INSTALL_DIR lib/mirvale)
set(MIRVALE_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian-files)
set(MIRVALE_METAINFO_ID example.mirvale.Mirvale)

# The installed programs resolve their symbols at start and keep the relocations read-only.
foreach(program mirvale mirvale-cli testmirvale tethra)
  target_link_options(${program} PRIVATE -Wl,-z,relro -Wl,-z,now)
endforeach()
install(TARGETS mirvale mirvale-cli testmirvale RUNTIME DESTINATION ${MIRVALE_INSTALL_DIR})
install(TARGETS tethra RUNTIME DESTINATION ${MIRVALE_INSTALL_DIR}/lan)
install(FILES
  ${PROJECT_SOURCE_DIR}/resources/lan/Chinese.ini
  ${PROJECT_SOURCE_DIR}/resources/lan/English.ini
  ${PROJECT_SOURCE_DIR}/resources/lan/Tw.ini
  ${PROJECT_SOURCE_DIR}/resources/lan/para.ini
  ${PROJECT_SOURCE_DIR}/resources/lan/BTD.ini
  ${MIRVALE_MANUAL_DIR}/Mirvale_Manual_EN.pdf
  ${MIRVALE_MANUAL_DIR}/Mirvale_Manual_CN.pdf
  ${MIRVALE_MANUAL_DIR}/Mirvale_Manual_TW.pdf
  DESTINATION ${MIRVALE_INSTALL_DIR}/lan)

set(links_dir ${PROJECT_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${links_dir})
file(WRITE ${links_dir}/mirvale.installed "")
foreach(program mirvale mirvale-cli)
  file(CREATE_LINK ../${MIRVALE_INSTALL_DIR}/${program} ${links_dir}/${program} SYMBOLIC)
  install(FILES ${links_dir}/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
install(FILES ${links_dir}/mirvale.installed DESTINATION ${MIRVALE_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/mirvale.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/about/product.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME mirvale.svg)

# The released versions, newest first, from CHANGELOG.md ("## VERSION - YYYY-MM-DD"): the
# manual pages carry the newest date, the AppStream metadata lists them all.
set(MIRVALE_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MIRVALE_CHANGELOG})
file(STRINGS ${MIRVALE_CHANGELOG} release_lines REGEX "^## ")
set(MIRVALE_METAINFO_RELEASES "")
set(MIRVALE_RELEASE_DATE "")
foreach(line IN LISTS release_lines)
  if(line MATCHES "^## +([^ ]+) +- +([0-9-]+)")
    if(MIRVALE_RELEASE_DATE STREQUAL "")
      set(MIRVALE_RELEASE_DATE ${CMAKE_MATCH_2})
      if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
        message(WARNING "CHANGELOG.md has no section for version ${PROJECT_VERSION} yet (newest: ${CMAKE_MATCH_1})")
      endif()
    endif()
    string(APPEND MIRVALE_METAINFO_RELEASES "    <release version=\"${CMAKE_MATCH_1}\" date=\"${CMAKE_MATCH_2}\"/>\n")
  endif()
endforeach()
string(STRIP "${MIRVALE_METAINFO_RELEASES}" MIRVALE_METAINFO_RELEASES)
set(MIRVALE_METAINFO_RELEASES "    ${MIRVALE_METAINFO_RELEASES}")

# The manual pages, made at build time: mirvale-cli's from its own --help, the others from
# docs/man. The Debian changelog from CHANGELOG.md. Both compressed with gzip -9n.
set(debian_files)
foreach(page mirvale mirvale-cli tethra)
  set(out ${MIRVALE_DEBIAN_DIR}/man/${page}.1.gz)
  if(page STREQUAL "mirvale-cli")
    set(source -DPROGRAM=$<TARGET_FILE:mirvale-cli>)
    set(depends mirvale-cli)
  else()
    set(source -DINPUT=${PROJECT_SOURCE_DIR}/docs/man/${page}.txt)
    set(depends ${PROJECT_SOURCE_DIR}/docs/man/${page}.txt)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DNAME=${page} ${source} -DOUTPUT=${out} -DVERSION=${PROJECT_VERSION}
      -DDATE=${MIRVALE_RELEASE_DATE} -P ${PROJECT_SOURCE_DIR}/cmake/MirvaleManPage.cmake
    DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/MirvaleManPage.cmake ${MIRVALE_CHANGELOG}
    COMMENT "Writing the manual page ${page}(1)"
    VERBATIM)
  list(APPEND debian_files ${out})
endforeach()

set(CPACK_PACKAGE_CONTACT "Mirvale maintainers <maintainers@mirvale.example>")
set(changelog ${MIRVALE_DEBIAN_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${MIRVALE_CHANGELOG} -DOUTPUT=${changelog} -DPACKAGE=mirvale
    -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${CPACK_PACKAGE_CONTACT}
    -P ${PROJECT_SOURCE_DIR}/cmake/MirvaleDebianChangelog.cmake
  DEPENDS ${MIRVALE_CHANGELOG} ${PROJECT_SOURCE_DIR}/cmake/MirvaleDebianChangelog.cmake
  COMMENT "Writing the Debian changelog"
  VERBATIM)
list(APPEND debian_files ${changelog})
add_custom_target(debian-files ALL DEPENDS ${debian_files})

configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/${MIRVALE_METAINFO_ID}.metainfo.xml.in
  ${MIRVALE_DEBIAN_DIR}/${MIRVALE_METAINFO_ID}.metainfo.xml @ONLY)

install(FILES ${MIRVALE_DEBIAN_DIR}/man/mirvale.1.gz ${MIRVALE_DEBIAN_DIR}/man/mirvale-cli.1.gz
  ${MIRVALE_DEBIAN_DIR}/man/tethra.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A native package (its version has no Debian revision): its Debian changelog is changelog.gz.
install(FILES ${changelog} ${PROJECT_SOURCE_DIR}/resources/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirvale)
install(FILES ${MIRVALE_DEBIAN_DIR}/${MIRVALE_METAINFO_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirvale)
set(CPACK_PACKAGE_VENDOR "Mirvale")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ECG record manager for single-lead handheld recorders, with its link server")
# The extended description, below the summary: what the program does, for whom (lines of at
# most 79 columns).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Mirvale is a desktop ECG record manager for handheld single-lead ECG
recorders. Clinics and practices use it to keep their patients and the
measurements of each patient: it imports recordings from a recorder's storage
(SCP-ECG files) or receives them live over a serial or Bluetooth link, shows
the ECG on paper grid with beats, arrhythmia events and heart-rate, SpO2 and
pulse-rate trends, finds desaturation and pulse-rate events, backs records up
and restores them, exports them to EDF+ and standard SCP-ECG, and previews and
prints reports.

The package holds the Mirvale window, Tethra (the small Bluetooth link server
that Mirvale starts to pair with a recorder) and mirvale-cli, which does the
same work from the command line. Texts and manuals are in English, Simplified
Chinese and Traditional Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# gzip: xz would save a megabyte on the package but take five times as long over the debug
# symbols, which the package test builds every run.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Completes the debug symbols package: see the script.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/MirvaleDbgsymFixup.cmake)
# Loaded at run time, so no library dependency shows them: the SQLite driver, the platform
# plug-ins (xcb, offscreen) and the SVG icon engine.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, libqt6svg6")
# The toolkit's own texts (dialog buttons, file dialogs) in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# Tethra pairs with a recorder through BlueZ; a serial Bluetooth adapter works without it. A
# clinic archive on a PostgreSQL server needs the toolkit's PostgreSQL driver, loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bluez, libqt6sql6-psql")
include(CPack)
