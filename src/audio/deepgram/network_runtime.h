#pragma once
// The network's own io_context and threads, so command workers that block never delay a
// keep-alive or a read. Created on first use and never destroyed: sessions are detached and may
// still run while the process leaves.
#include <boost/asio/io_context.hpp>

namespace vantrel::audio {

boost::asio::io_context& network_context();

}  // namespace vantrel::audio
