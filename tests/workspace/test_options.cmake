# Two programs' controllers sharing one office store on a throwaway server.
set(pharnel_test_options_tst_office_two_pcs TIMEOUT 240 ENVIRONMENT
    "PHARNEL_OFFICE_SETUP=${PROJECT_SOURCE_DIR}/scripts/office-store-setup.sh")
