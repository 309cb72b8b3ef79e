// The one translation unit holding Asio's non-template code
// (ASIO_SEPARATE_COMPILATION).
#include <asio/impl/src.hpp>
