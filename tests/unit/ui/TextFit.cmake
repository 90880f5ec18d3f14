# Long values fitted into their labels: the fitting itself and the label that draws it, without a display.
include(GoogleTest)
add_executable(text_fit_tests ${CMAKE_CURRENT_LIST_DIR}/TextFitTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DialogsTestMain.cpp)
target_link_libraries(text_fit_tests PRIVATE velunar_ui GTest::gtest)
velunar_warnings(text_fit_tests)
gtest_discover_tests(text_fit_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
