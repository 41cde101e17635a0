#include "base/json_string.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace dervalon::base {

std::string json_string(std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return {buffer.GetString(), buffer.GetSize()};
}

}  // namespace dervalon::base
