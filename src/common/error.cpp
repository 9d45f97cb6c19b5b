/*
 * Joins the chain outermost first with ": "; an empty chain yields empty text.
 */
#include "common/error.hpp"

namespace corvana::common {

std::string error_to_string(const Error& error) {
  std::string out;
  for (const auto& link : error.chain()) {
    if (!out.empty()) out += ": ";
    out += link;
  }
  return out;
}

}  // namespace corvana::common
