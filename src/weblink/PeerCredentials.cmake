# velunar_peer: the accounts at the two ends of a link connection (PeerCredentials.h), one file per system,
# and the choice of the client's row in Windows' TCP tables, plain C++ so that every system tests it.
# No Qt: included by this folder's CMakeLists.txt and by the core-only build (cmake/VelunarCoreOnly.cmake).
if(WIN32)
    add_library(velunar_peer STATIC ${CMAKE_CURRENT_LIST_DIR}/PeerCredentialsWindows.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TcpOwnerTable.cpp)
    target_link_libraries(velunar_peer PRIVATE iphlpapi ws2_32 advapi32)
else()
    add_library(velunar_peer STATIC ${CMAKE_CURRENT_LIST_DIR}/PeerCredentialsLinux.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TcpOwnerTable.cpp)
endif()
target_include_directories(velunar_peer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_features(velunar_peer PUBLIC cxx_std_20)
velunar_warnings(velunar_peer)
