#include "LinkListener.h"

#include <winsock2.h>

// Windows would let another program bind the same port beside us with its own SO_REUSEADDR.
void PrepareListener(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& code) {
    const boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE> exclusive(true);
    acceptor.set_option(exclusive, code);
}
