// The desktop has no web page: no session values, no links to the page.
#include <string>

#include "platform/platform.hpp"

namespace hh::platform {

bool HasPage() { return false; }
std::string SessionValue(const std::string&) { return {}; }
void SetSessionValue(const std::string&, const std::string&) {}
void ShowProtocolLink(const std::string&, const std::string&) {}

}  // namespace hh::platform
