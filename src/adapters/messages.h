// Pieces of the one-line Chinese messages that both HTTP clients write.
//
//   amount(64 << 20) == "64 MiB"     amount(10) == "10 字节"
//   duration(30000)  == "30 秒"      duration(500) == "500 毫秒"

#ifndef ADAPTERS_MESSAGES_H_
#define ADAPTERS_MESSAGES_H_

#include <cstddef>
#include <string>

namespace adapters {

std::string amount(std::size_t bytes);
std::string duration(long ms);

}  // namespace adapters

#endif  // ADAPTERS_MESSAGES_H_
