# The icon test checks the theme icons that this build rendered, and runs the renderer.
list(JOIN PHARNEL_ICON_SIZES " " _pharnel_icon_size_text)
set(pharnel_test_options_tst_icon_png DEPENDS pharnel_package_files ENVIRONMENT
    "PHARNEL_ICON_TOOL=$<TARGET_FILE:pharnel_icon_png>" "PHARNEL_ICON_SVG=${PROJECT_SOURCE_DIR}/assets/icon.svg"
    "PHARNEL_ICON_ICO=${PROJECT_SOURCE_DIR}/assets/icon.ico" "PHARNEL_ICON_THEME=${PROJECT_BINARY_DIR}/icons/hicolor"
    "PHARNEL_ICON_SIZES=${_pharnel_icon_size_text}")
