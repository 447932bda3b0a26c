# The program's code as layers, lowest first. Each layer is a static library that links
# only the layer just below it (and through it every lower one), never one above:
#
#   config -> utils -> infrastructure -> models -> storage -> services -> exporters -> workspace -> ui -> app
#
# A layer keeps its third-party libraries to itself where it can, so that the link lines
# say which layer needs what. pharnel_core is all of them, for the program, the tests and
# the benchmarks.

# The values given at configure time, as C++ string literals in one generated header.
function(_pharnel_c_string variable)
  string(REPLACE "\\" "\\\\" escaped "${${variable}}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  set(${variable}_C "${escaped}" PARENT_SCOPE)
endfunction()
foreach(setting PHARNEL_XINVOICE_BASE_URL PHARNEL_SOMBRIX_BASE_URL PHARNEL_COMPANY_WEBSITE PHARNEL_COMPANY_EMAIL
        PHARNEL_COMPANY_PHONE PHARNEL_DATA_DIR_FROM_PROGRAM)
  _pharnel_c_string(${setting})
endforeach()
set(PHARNEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/src/build_config.h.in ${PHARNEL_GENERATED_DIR}/build_config.h @ONLY)

add_library(pharnel_config STATIC ${CMAKE_SOURCE_DIR}/src/config.cpp ${CMAKE_SOURCE_DIR}/src/config.h)
target_include_directories(pharnel_config PUBLIC ${CMAKE_SOURCE_DIR}/src PRIVATE ${PHARNEL_GENERATED_DIR})
target_link_libraries(pharnel_config PUBLIC Qt6::Core Qt6::Network)

set(_pharnel_layer_below pharnel_config)
set(PHARNEL_LAYERS)
foreach(layer utils infrastructure models storage services exporters workspace ui)
  file(GLOB _pharnel_layer_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/app/${layer}/*.cpp ${CMAKE_SOURCE_DIR}/src/app/${layer}/*.h)
  add_library(pharnel_${layer} STATIC ${_pharnel_layer_sources})
  target_link_libraries(pharnel_${layer} PUBLIC ${_pharnel_layer_below})
  list(APPEND PHARNEL_LAYERS pharnel_${layer})
  set(_pharnel_layer_below pharnel_${layer})
endforeach()
add_library(pharnel_app STATIC ${CMAKE_SOURCE_DIR}/src/app/app_controller.cpp
                               ${CMAKE_SOURCE_DIR}/src/app/app_controller.h)
target_link_libraries(pharnel_app PUBLIC pharnel_ui)
list(APPEND PHARNEL_LAYERS pharnel_app)

target_include_directories(pharnel_utils PRIVATE ${PHARNEL_GENERATED_DIR})
target_link_libraries(pharnel_utils PUBLIC nlohmann_json::nlohmann_json)
target_link_libraries(pharnel_infrastructure PUBLIC Qt6::Core Qt6::Network Qt6::Concurrent QCoro6::Core QCoro6::Network
                                                    spdlog::spdlog)
# The desktop keyring, reached only through secret_store.
target_link_libraries(pharnel_infrastructure PRIVATE Qt6Keychain::Qt6Keychain)
target_link_libraries(pharnel_storage PUBLIC Qt6::Sql ZLIB::ZLIB)
# The office store's tables, as the administrator's script also runs them.
qt_add_resources(pharnel_storage "office_store_schema" PREFIX "/office-store" BASE ${CMAKE_SOURCE_DIR}/packaging
                 FILES ${CMAKE_SOURCE_DIR}/packaging/office-store.sql)
target_link_libraries(pharnel_exporters PUBLIC Qt6::Gui PkgConfig::XLSXWRITER PkgConfig::LIBZIP)
target_link_libraries(pharnel_ui PUBLIC Qt6::Gui Qt6::Widgets Qt6::Svg Qt6::PrintSupport)
# Qt's own texts in Vietnamese, compiled from translations/qt_vi.ts into the program's resources.
qt_add_lrelease(pharnel_ui TS_FILES ${CMAKE_SOURCE_DIR}/translations/qt_vi.ts QM_FILES_OUTPUT_VARIABLE _pharnel_qm_files)
qt_add_resources(pharnel_ui "qt_texts" PREFIX "/translations" BASE ${CMAKE_CURRENT_BINARY_DIR} FILES ${_pharnel_qm_files})

add_library(pharnel_core INTERFACE)
target_link_libraries(pharnel_core INTERFACE pharnel_app)

# A static library does not resolve its calls, so a call to a layer above would still link
# whenever the program happens to pull in the called code anyway. Each layer is therefore
# also linked whole into a shared library that must resolve every call against the layers
# below it alone (--no-undefined): a call the wrong way fails the build here. clang's
# sanitizer runtimes exist for programs only, so a clang sanitizer build goes without.
if(NOT (PHARNEL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
  set(_pharnel_empty_source ${CMAKE_BINARY_DIR}/generated/layer_check.cpp)
  file(WRITE ${_pharnel_empty_source} "// Every layer linked whole, to check that its calls resolve downwards.\n")
  foreach(layer pharnel_config ${PHARNEL_LAYERS})
    add_library(${layer}_link_check SHARED ${_pharnel_empty_source})
    target_link_libraries(${layer}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${layer}>")
    target_link_options(${layer}_link_check PRIVATE -Wl,--no-undefined)
  endforeach()
endif()
