// Pieces of the failure texts that carry a number, so that a size or a
// time reads the same in every message.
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
