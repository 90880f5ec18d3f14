# Fill Form end to end: the X11 executor types into zenity and into a small Qt window,
# inside an X session of its own (own_xsession.sh).
pkg_check_modules(FILLFORM_X11 REQUIRED IMPORTED_TARGET x11)

add_executable(fillform_target ${CMAKE_CURRENT_LIST_DIR}/fillform_target.cpp)
target_link_libraries(fillform_target PRIVATE Qt6::Widgets)
velunar_warnings(fillform_target)

add_executable(fillform_tests ${CMAKE_CURRENT_LIST_DIR}/fillform_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/WindowPing.cpp)
target_include_directories(fillform_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support)
target_compile_definitions(fillform_tests PRIVATE FILLFORM_TARGET="$<TARGET_FILE:fillform_target>")
target_link_libraries(fillform_tests PRIVATE velunar_platform velunar_card velunar_pcsc velunar_testbed
                      Qt6::Widgets PkgConfig::FILLFORM_X11 GTest::gtest)
set_target_properties(fillform_tests PROPERTIES AUTOMOC OFF)
add_dependencies(fillform_tests fillform_target)
velunar_warnings(fillform_tests)

add_test(NAME fillform_x11
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/own_xsession.sh $<TARGET_FILE:fillform_tests>)
set_tests_properties(fillform_x11 PROPERTIES TIMEOUT 180 LABELS e2e)
