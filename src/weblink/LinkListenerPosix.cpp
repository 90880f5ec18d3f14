#include "LinkListener.h"

// A port whose last connections are still closing can be listened on again at once.
void PrepareListener(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& code) {
    acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), code);
}
