# The QR code view on the main window, drawn from libqrencode's modules.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_sources(velunar_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/QRCodeView.cpp ${CMAKE_CURRENT_LIST_DIR}/QRCodeView.h)
target_link_libraries(velunar_ui PRIVATE PkgConfig::QRENCODE)
