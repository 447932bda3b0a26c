# The signal test sends signals to a small program of its own rather than to itself.
add_executable(signal_child ${CMAKE_CURRENT_LIST_DIR}/signal_child_main.cpp)
target_link_libraries(signal_child PRIVATE pharnel_core)
set(pharnel_test_options_tst_termination_signals ENVIRONMENT "PHARNEL_SIGNAL_CHILD=$<TARGET_FILE:signal_child>"
    DEPENDS signal_child)
