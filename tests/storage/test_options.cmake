# The office store's tests set up a throwaway server with the administrator's script.
set(pharnel_test_options_tst_office_store_security TIMEOUT 180 ENVIRONMENT
    "PHARNEL_OFFICE_SETUP=${PROJECT_SOURCE_DIR}/scripts/office-store-setup.sh")
