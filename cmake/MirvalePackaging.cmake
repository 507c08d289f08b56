# Installation and the Debian package. The programs live together in lib/mirvale (Mirvale expects
# lan/ with the link server, the language files and the manuals beside it); bin/ holds links to
# them. The marker file mirvale.installed tells the programs to keep their working files in the
# user's data directory instead of beside themselves.
include(GNUInstallDirs)
set(MIRVALE_INSTALL_DIR lib/mirvale)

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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirvale)
set(CPACK_PACKAGE_VENDOR "Mirvale")
set(CPACK_PACKAGE_CONTACT "Mirvale maintainers <maintainers@mirvale.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ECG record manager for single-lead handheld recorders, with its link server")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6core6, libqt6gui6, libqt6widgets6, libqt6network6, libqt6sql6-sqlite, libqt6serialport6, libqt6charts6, libqt6printsupport6, libqt6svg6, libqt6bluetooth6, libqt6dbus6, qt6-qpa-plugins")
# The toolkit's own texts (dialog buttons, file dialogs) in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
