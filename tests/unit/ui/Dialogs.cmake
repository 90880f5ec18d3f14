# The options window, the template designer, the splash and the About window, without a display.
include(GoogleTest)
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)

add_executable(dialogs_tests
    DialogsTestMain.cpp
    DialogsOptionsTest.cpp
    DialogsDesignerTest.cpp
    DialogsSplashTest.cpp
    DialogsAboutTest.cpp
)
target_include_directories(dialogs_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests/unit/config)
target_link_libraries(dialogs_tests PRIVATE velunar_ui Qt6::Test GTest::gtest)
velunar_warnings(dialogs_tests)
gtest_discover_tests(dialogs_tests
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 30)
