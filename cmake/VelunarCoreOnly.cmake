# The Qt-free libraries (card, files, config, output, the link's account check) and their unit tests,
# without Qt, PC/SC or X11: the build that cross-compiles for Windows and runs under wine
# (scripts/test-windows.sh).
# Included by the top-level CMakeLists.txt when VELUNAR_CORE_ONLY is on.

add_library(velunar_hextext STATIC ${PROJECT_SOURCE_DIR}/src/pcsc/HexText.cpp)
target_include_directories(velunar_hextext PUBLIC ${PROJECT_SOURCE_DIR}/src/pcsc)
velunar_warnings(velunar_hextext)

add_subdirectory(src/card)
add_subdirectory(src/files)
add_subdirectory(src/config)
add_subdirectory(src/output)
add_subdirectory(src/fill)
include(${PROJECT_SOURCE_DIR}/src/weblink/PeerCredentials.cmake)
include(${PROJECT_SOURCE_DIR}/src/weblink/OriginSite.cmake)

if(NOT VELUNAR_TESTS)
    return()
endif()
enable_testing()

# GoogleTest from Debian's source, built with the same compiler as the tests.
set(VELUNAR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELUNAR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
endif()

# One test program per library, each one CTest test (run through CMAKE_CROSSCOMPILING_EMULATOR when
# cross-compiling), so that nothing has to run while building.
function(velunar_core_test target)
    velunar_warnings(${target})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 300)
endfunction()

velunar_embed_demo_photo(${CMAKE_BINARY_DIR}/DemoPhoto.cpp)
add_library(velunar_cardimage STATIC ${PROJECT_SOURCE_DIR}/tests/fixtures/CardImage.cpp ${CMAKE_BINARY_DIR}/DemoPhoto.cpp)
target_include_directories(velunar_cardimage PUBLIC ${PROJECT_SOURCE_DIR}/tests/fixtures)

set(_unit ${PROJECT_SOURCE_DIR}/tests/unit)
add_executable(card_tests
    ${_unit}/card/CardCommandsTest.cpp
    ${_unit}/card/CardTextTest.cpp
    ${_unit}/card/FieldDecodingTest.cpp
    ${_unit}/card/FormatsTest.cpp
    ${_unit}/card/CardReaderTest.cpp
    ${_unit}/card/PhotoReaderTest.cpp
)
# PhotoReaderTempFileTest.cpp checks the POSIX private folder (modes, owners, $XDG_RUNTIME_DIR): POSIX only.
target_link_libraries(card_tests PRIVATE velunar_card velunar_cardimage GTest::gtest_main)
velunar_core_test(card_tests)

add_executable(config_tests
    ${_unit}/config/SettingsFileTest.cpp
    ${_unit}/config/SettingsTest.cpp
    ${_unit}/config/TemplateItemsTest.cpp
    ${_unit}/config/ApiSettingsTest.cpp
    ${_unit}/config/ManagedSettingsTest.cpp
    ${_unit}/config/SettingsPathWindowsTest.cpp
)
# SettingsPathTest.cpp checks the XDG locations and folder modes of a POSIX desktop: POSIX only;
# SettingsPathWindowsTest.cpp holds the Windows locations.
target_link_libraries(config_tests PRIVATE velunar_config velunar_files GTest::gtest_main)
velunar_core_test(config_tests)

# DataLogTest.cpp and PhotoStoreTest.cpp stay POSIX only: they fork writers, set the umask and
# rlimits and check modes. Their Windows forms (the lock between two handles, exclusive creation,
# replacing an existing file, links refused, the owner-only ACL) are in files_tests.
add_executable(output_tests
    ${_unit}/output/TemplateTest.cpp
    ${_unit}/output/LogLineTest.cpp
    ${_unit}/output/LogRedactionTest.cpp
    ${_unit}/output/PrivateFileTest.cpp
)
target_link_libraries(output_tests PRIVATE velunar_output velunar_files GTest::gtest_main)
velunar_core_test(output_tests)

# A fill template's actions; the engine and the executors need Qt and are tested in the full build.
add_executable(fill_tests ${_unit}/fill/FillFormTest.cpp)
target_include_directories(fill_tests PRIVATE ${_unit}/output)
target_link_libraries(fill_tests PRIVATE velunar_fill_actions velunar_files GTest::gtest_main)
velunar_core_test(fill_tests)

add_executable(files_tests ${_unit}/files/PortableFileTest.cpp)
target_link_libraries(files_tests PRIVATE velunar_files GTest::gtest_main)
velunar_core_test(files_tests)

# The choice of the client's row in the TCP tables, and this system's answers on loopback connections: on
# Windows (under wine) a client in the test program and one that is a Linux process.
if(WIN32)
    add_executable(peer_tests ${_unit}/weblink/TcpOwnerTableTest.cpp
        ${_unit}/weblink/PeerCredentialsWindowsTest.cpp)
    target_link_libraries(peer_tests PRIVATE iphlpapi ws2_32 advapi32)
else()
    add_executable(peer_tests ${_unit}/weblink/TcpOwnerTableTest.cpp
        ${_unit}/weblink/PeerCredentialsLinuxTest.cpp)
endif()
target_link_libraries(peer_tests PRIVATE velunar_peer GTest::gtest_main)
velunar_core_test(peer_tests)

# The site of an origin, by the public-suffix list the build embedded.
add_executable(site_tests ${_unit}/weblink/OriginSiteTest.cpp)
target_link_libraries(site_tests PRIVATE velunar_originsite GTest::gtest_main)
velunar_core_test(site_tests)

# The PC/SC binding and the test winscard.dll: Windows only, as elsewhere the binding is built on
# pcsc-lite's headers.
if(WIN32)
    add_subdirectory(tests/windows)
endif()
