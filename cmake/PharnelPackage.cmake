# The installed tree and its Debian package: the program, its data files, a desktop entry,
# the theme icons drawn from the program's scalable icon, a manual page and Debian's
# copyright and changelog. Nothing installed refers back to the build or source tree, and
# the program finds its data relative to itself.

# Theme icons: the drawing itself (assets/icon.svg) for the scalable size, and a PNG at each
# usual size, each rendered from the drawing at that size at build time.
set(PHARNEL_ICON_SIZES 16 24 32 48 64 128 256)
add_executable(pharnel_icon_png packaging/icon_png.cpp)
target_link_libraries(pharnel_icon_png PRIVATE Qt6::Gui Qt6::Svg)
set(_pharnel_icon_theme ${CMAKE_BINARY_DIR}/icons/hicolor)
set(_pharnel_icons)
foreach(size ${PHARNEL_ICON_SIZES})
  list(APPEND _pharnel_icons ${_pharnel_icon_theme}/${size}x${size}/apps/pharnel.png)
endforeach()
add_custom_command(OUTPUT ${_pharnel_icons}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
    $<TARGET_FILE:pharnel_icon_png> ${CMAKE_SOURCE_DIR}/assets/icon.svg pharnel ${_pharnel_icon_theme} ${PHARNEL_ICON_SIZES}
  DEPENDS pharnel_icon_png ${CMAKE_SOURCE_DIR}/assets/icon.svg
  COMMENT "Rendering the theme icons from assets/icon.svg"
  VERBATIM)

# Debian's documentation files: the copyright in the machine-readable format, the
# changelog and the manual page, these two compressed reproducibly (no name or time stamp
# in the gzip header).
set(_pharnel_doc ${CMAKE_BINARY_DIR}/packaging/doc)
configure_file(packaging/copyright ${_pharnel_doc}/copyright @ONLY)
configure_file(packaging/changelog ${_pharnel_doc}/changelog @ONLY)
configure_file(packaging/pharnel.1 ${_pharnel_doc}/pharnel.1 COPYONLY)
add_custom_command(OUTPUT ${_pharnel_doc}/changelog.Debian.gz ${_pharnel_doc}/pharnel.1.gz
  COMMAND sh -c "gzip -9nc changelog > changelog.Debian.gz && gzip -9nc pharnel.1 > pharnel.1.gz"
  WORKING_DIRECTORY ${_pharnel_doc}
  DEPENDS ${_pharnel_doc}/changelog ${_pharnel_doc}/pharnel.1
  COMMENT "Compressing the Debian changelog and the manual page"
  VERBATIM)
add_custom_target(pharnel_package_files ALL DEPENDS ${_pharnel_icons} ${_pharnel_doc}/changelog.Debian.gz ${_pharnel_doc}/pharnel.1.gz)

# Every symbol resolved at start, so the relocation tables can be made read-only.
target_link_options(pharnel PRIVATE LINKER:-z,now)
install(TARGETS pharnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES assets/icon.ico DESTINATION ${PHARNEL_DATA_DIR}/assets)
install(FILES packaging/pharnel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${_pharnel_icon_theme} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES assets/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME pharnel.svg)
install(FILES ${_pharnel_doc}/copyright ${_pharnel_doc}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pharnel)
install(FILES ${_pharnel_doc}/pharnel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The office store's administrator script and the tables it (and the program) makes.
install(FILES packaging/office-store.sql DESTINATION ${PHARNEL_DATA_DIR})
install(PROGRAMS scripts/office-store-setup.sh DESTINATION ${PHARNEL_DATA_DIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME pharnel)

# `cpack --config <build>/CPackConfig.cmake` (scripts/package.sh) makes
# pharnel_<version>-<revision>_<arch>.deb. The libraries the program links come from the binary
# (dpkg-shlibdeps); what it loads or reads only at run time is named here: Qt's SQLite
# driver (the local store of invoice details), the CA certificates that HTTPS is verified
# against, and a font with every Vietnamese letter. The colour emoji on the buttons and the
# desktop's opener of links and files make it look and behave as meant, and Qt's PostgreSQL
# driver reaches an office store, but the program works without them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pharnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR KORLEM)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Debian revision counts packagings of one program version (packaging/changelog).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# QtKeychain reaches the desktop keyring (GNOME's or KDE's Secret Service) through libsecret,
# which it loads only when it runs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, ca-certificates, fonts-dejavu-core, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, xdg-utils, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KORLEM <${PHARNEL_COMPANY_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${PHARNEL_COMPANY_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tra cứu hóa đơn điện tử và xuất ra Excel
Pharnel by KORLEM đăng nhập cổng hóa đơn điện tử của cơ quan thuế, tra cứu
hóa đơn mua vào và bán ra, xuất danh sách hóa đơn và bảng kê chi tiết hàng hóa
ra Excel, và kiểm tra trạng thái hoạt động của mã số thuế đối tác.")
include(CPack)
