# The signal test sends signals to a small program of its own rather than to itself.
add_executable(signal_child ${CMAKE_CURRENT_LIST_DIR}/signal_child_main.cpp)
target_link_libraries(signal_child PRIVATE pharnel_core)
set(pharnel_test_options_tst_termination_signals ENVIRONMENT "PHARNEL_SIGNAL_CHILD=$<TARGET_FILE:signal_child>"
    DEPENDS signal_child)
# The keyring tests talk to a real Secret Service in a private D-Bus session of their own.
set(pharnel_test_options_tst_secret_store TIMEOUT 60 LAUNCHER sh ${CMAKE_CURRENT_LIST_DIR}/../support/with_keyring.sh)
# and to none at all: a bus address where nothing listens.
set(pharnel_test_options_tst_secret_store_unavailable TIMEOUT 60 ENVIRONMENT
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/pharnel-no-bus")
