# The office store's tests set up a throwaway server with the administrator's script.
set(pharnel_test_options_tst_office_store_security TIMEOUT 180 ENVIRONMENT
    "PHARNEL_OFFICE_SETUP=${PROJECT_SOURCE_DIR}/scripts/office-store-setup.sh")
# The store tests run against both backends, the office store on a throwaway server too.
foreach(test tst_invoice_store tst_result_memory)
  set(pharnel_test_options_${test} TIMEOUT 300 ENVIRONMENT
      "PHARNEL_OFFICE_SETUP=${PROJECT_SOURCE_DIR}/scripts/office-store-setup.sh")
endforeach()
set(pharnel_test_options_tst_office_store_faults TIMEOUT 180 ENVIRONMENT
    "PHARNEL_OFFICE_SETUP=${PROJECT_SOURCE_DIR}/scripts/office-store-setup.sh")
set(pharnel_test_options_tst_store_transfer TIMEOUT 180 ENVIRONMENT
    "PHARNEL_OFFICE_SETUP=${PROJECT_SOURCE_DIR}/scripts/office-store-setup.sh")
