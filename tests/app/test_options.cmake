# The start test runs the program that the build makes (scripts/check-package.sh runs it
# again on the packaged copy).
set(pharnel_test_options_tst_program_start TIMEOUT 90 ENVIRONMENT "PHARNEL_PROGRAM=$<TARGET_FILE:pharnel>"
    DEPENDS pharnel)
