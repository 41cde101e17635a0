#include "local_ai/probe_address.hpp"

namespace dervalon::local_ai {

std::string request_address(std::string_view base_url) {
  const std::size_t end = base_url.find_last_not_of('/');
  std::string address(base_url.substr(0, end == std::string_view::npos ? 0 : end + 1));
  address += "/api/tags";
  return address;
}

}  // namespace dervalon::local_ai
