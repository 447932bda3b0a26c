# The Vietnamese catalogue of Qt's texts, read as written, to check every entry of it.
set(pharnel_test_options_tst_qt_texts ENVIRONMENT "PHARNEL_QT_TEXTS_TS=${PROJECT_SOURCE_DIR}/translations/qt_vi.ts")
# The sign-in rows keep passwords in a real Secret Service of the test's own D-Bus session,
set(pharnel_test_options_tst_sign_in_keyring TIMEOUT 90 LAUNCHER sh ${CMAKE_CURRENT_LIST_DIR}/../support/with_keyring.sh)
# and find none where nothing listens on the session bus.
set(pharnel_test_options_tst_sign_in_keyring_unavailable TIMEOUT 60 ENVIRONMENT
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/pharnel-no-bus")
# The status service's key is kept in that keyring too.
set(pharnel_test_options_tst_service_settings_dialog TIMEOUT 60 LAUNCHER sh
    ${CMAKE_CURRENT_LIST_DIR}/../support/with_keyring.sh)
# The office store's dialog against a throwaway server.
set(pharnel_test_options_tst_office_store_dialog TIMEOUT 120 ENVIRONMENT
    "PHARNEL_OFFICE_SETUP=${PROJECT_SOURCE_DIR}/scripts/office-store-setup.sh")
