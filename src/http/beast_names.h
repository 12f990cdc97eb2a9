// The short names of Boost.Asio and Boost.Beast that the HTTP server and
// client speak in. For the .cpp files of src/http only: nothing outside it
// sees Boost.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/system/error_code.hpp>

namespace hox {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

}  // namespace hox
