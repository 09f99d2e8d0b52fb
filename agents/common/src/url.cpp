#include <algorithm>
#include <string>
#include <string_view>

#include "brenvalta_common/rabbitmq.hpp"

namespace brenvalta_common {

std::string mask_url_password(std::string_view url) {
    std::string masked(url);
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return masked;
    // The authority runs from after "://" to the first '/', '?' or '#'; the
    // user information is everything before its last '@', and the password
    // is what follows the first ':' of the user information.
    const std::size_t authority_begin = scheme_end + 3;
    const std::size_t authority_end = std::min(url.find_first_of("/?#", authority_begin), url.size());
    const std::string_view authority = url.substr(authority_begin, authority_end - authority_begin);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return masked;
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos || colon + 1 == at) return masked;
    masked.replace(authority_begin + colon + 1, at - colon - 1, "****");
    return masked;
}

}  // namespace brenvalta_common
