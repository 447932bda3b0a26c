# The installed tree and its Debian package: the program, its data files, a desktop entry
# and the theme icons made from the program's icon. Nothing installed refers back to the
# build or source tree, and the program finds its data relative to itself.

# Theme icons at the usual sizes, made at build time from assets/icon.ico.
set(PHARNEL_ICON_SIZES 16 24 32 48 64 128 256)
add_executable(pharnel_icon_png packaging/icon_png.cpp)
target_link_libraries(pharnel_icon_png PRIVATE Qt6::Gui)
set(_pharnel_icon_theme ${CMAKE_BINARY_DIR}/icons/hicolor)
set(_pharnel_icons)
foreach(size ${PHARNEL_ICON_SIZES})
  list(APPEND _pharnel_icons ${_pharnel_icon_theme}/${size}x${size}/apps/pharnel.png)
endforeach()
add_custom_command(OUTPUT ${_pharnel_icons}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
    $<TARGET_FILE:pharnel_icon_png> ${CMAKE_SOURCE_DIR}/assets/icon.ico pharnel ${_pharnel_icon_theme} ${PHARNEL_ICON_SIZES}
  DEPENDS pharnel_icon_png ${CMAKE_SOURCE_DIR}/assets/icon.ico
  COMMENT "Making the theme icons from assets/icon.ico"
  VERBATIM)
add_custom_target(pharnel_icons ALL DEPENDS ${_pharnel_icons})

install(TARGETS pharnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES assets/icon.ico DESTINATION ${PHARNEL_DATA_DIR}/assets)
install(FILES packaging/pharnel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${_pharnel_icon_theme} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# `cpack --config <build>/CPackConfig.cmake` (scripts/package.sh) makes
# pharnel_<version>_<arch>.deb; its dependencies come from the binary (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pharnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR KORLEM)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KORLEM <${PHARNEL_COMPANY_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${PHARNEL_COMPANY_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tra cứu hóa đơn điện tử và xuất ra Excel
Pharnel by KORLEM đăng nhập cổng hóa đơn điện tử của cơ quan thuế, tra cứu hóa đơn
mua vào và bán ra, xuất danh sách hóa đơn và bảng kê chi tiết hàng hóa ra Excel,
và kiểm tra trạng thái hoạt động của mã số thuế đối tác.")
include(CPack)
