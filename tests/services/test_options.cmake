# Credentials with values that can be searched for in the log and on the console.
set(pharnel_test_options_tst_taxpayer_credentials TIMEOUT 60 ENVIRONMENT
    "PHARNEL_XINVOICE_CLIENT_ID=cid-3f9a7e21c0d4" "PHARNEL_XINVOICE_API_KEY=key-b81d44e5a9f7")
# Check outcomes kept in both backends, the office store on a throwaway server too.
set(pharnel_test_options_tst_counterparty_check TIMEOUT 180 ENVIRONMENT
    "PHARNEL_OFFICE_SETUP=${PROJECT_SOURCE_DIR}/scripts/office-store-setup.sh")
# Two PCs fetching the same details through one office store on a throwaway server.
set(pharnel_test_options_tst_office_detail_claims TIMEOUT 180 ENVIRONMENT
    "PHARNEL_OFFICE_SETUP=${PROJECT_SOURCE_DIR}/scripts/office-store-setup.sh")
