# output tests: templates, log lines, the data log, saved photographs and the Fill Form engine.
include(GoogleTest)

add_executable(output_tests
    ${CMAKE_CURRENT_LIST_DIR}/TemplateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogLineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataLogTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PhotoStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FillFormTest.cpp
)
target_link_libraries(output_tests PRIVATE velunar_output velunar_platform GTest::gtest_main)
set_target_properties(output_tests PROPERTIES AUTOMOC OFF)
velunar_warnings(output_tests)
gtest_discover_tests(output_tests)

# The X11 executor's clipboard and waits, without a display.
add_executable(fill_executor_tests ${CMAKE_CURRENT_LIST_DIR}/X11FillExecutorTest.cpp)
target_include_directories(fill_executor_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../support)
target_link_libraries(fill_executor_tests PRIVATE velunar_platform velunar_testbed Qt6::Gui GTest::gtest)
set_target_properties(fill_executor_tests PROPERTIES AUTOMOC OFF)
velunar_warnings(fill_executor_tests)
gtest_discover_tests(fill_executor_tests)
