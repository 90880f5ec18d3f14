# The print preview, offscreen.
include(GoogleTest)
add_executable(report_preview_tests ${CMAKE_CURRENT_LIST_DIR}/ReportPreviewTest.cpp)
target_link_libraries(report_preview_tests PRIVATE velunar_ui velunar_testbed GTest::gtest)
velunar_warnings(report_preview_tests)
gtest_discover_tests(report_preview_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
