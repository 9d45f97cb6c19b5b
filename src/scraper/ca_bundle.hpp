// The public root certificates that the metadata client trusts: the Debian CA bundle as it was at
// build time, compiled into the program. TLS peers are verified against these roots only; the
// system's certificate store is never consulted.
#pragma once

#include <string_view>

namespace corvana::scraper {

// The PEM bundle, valid for the life of the program.
std::string_view builtin_ca_bundle();

}  // namespace corvana::scraper
