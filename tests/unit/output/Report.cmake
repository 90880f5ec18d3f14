# report tests: the SVG engine, the card holder's values, whole pages read back with poppler-utils, and
# printing to a CUPS PDF queue of a private cupsd.
include(GoogleTest)

add_library(velunar_report_testsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/ReportTestSupport.cpp)
target_link_libraries(velunar_report_testsupport PUBLIC velunar_report velunar_card velunar_testbed GTest::gtest)
set_target_properties(velunar_report_testsupport PROPERTIES AUTOMOC OFF)
velunar_warnings(velunar_report_testsupport)

add_executable(report_tests
    ${CMAKE_CURRENT_LIST_DIR}/ReportCardTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportTemplateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportPdfTest.cpp
)
target_link_libraries(report_tests PRIVATE velunar_report_testsupport GTest::gtest_main)
target_compile_definitions(report_tests PRIVATE
    VELUNAR_REPORT_ARTIFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    VELUNAR_REP01_SVG="${PROJECT_SOURCE_DIR}/src/output/rep01.svg")
set_target_properties(report_tests PROPERTIES AUTOMOC OFF)
velunar_warnings(report_tests)
gtest_discover_tests(report_tests DISCOVERY_MODE PRE_TEST)

# Runs in its own namespace: the test starts its own cupsd and points the cups-pdf backend at a temporary
# folder with a private bind mount, leaving the system's CUPS alone.
add_executable(report_print_tests
    ${CMAKE_CURRENT_LIST_DIR}/ReportPrintTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportCupsd.cpp
)
target_link_libraries(report_print_tests PRIVATE velunar_report_testsupport GTest::gtest_main)
target_compile_definitions(report_print_tests PRIVATE VELUNAR_REPORT_ARTIFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
set_target_properties(report_print_tests PROPERTIES AUTOMOC OFF)
velunar_warnings(report_print_tests)
velunar_add_pcsc_test(NAME report_print COMMAND report_print_tests TIMEOUT 120)
