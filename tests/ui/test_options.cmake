# The Vietnamese catalogue of Qt's texts, read as written, to check every entry of it.
set(pharnel_test_options_tst_qt_texts ENVIRONMENT "PHARNEL_QT_TEXTS_TS=${PROJECT_SOURCE_DIR}/translations/qt_vi.ts")
