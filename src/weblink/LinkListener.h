#pragma once

#include <boost/asio/ip/tcp.hpp>

// What this system needs set on the link's listening socket between open and bind. One file per system.
void PrepareListener(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& code);
