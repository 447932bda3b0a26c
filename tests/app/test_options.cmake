# One address that may be used and one that must be refused (plain http off the machine).
set(pharnel_test_options_tst_config_overrides ENVIRONMENT
    "PHARNEL_PORTAL_URL=http://127.0.0.1:9/" "PHARNEL_XINVOICE_URL=http://xinvoice.example")
# The start test runs the program that the build makes (scripts/check-package.sh runs it
# again on the packaged copy).
set(pharnel_test_options_tst_program_start TIMEOUT 90 ENVIRONMENT "PHARNEL_PROGRAM=$<TARGET_FILE:pharnel>"
    DEPENDS pharnel)
