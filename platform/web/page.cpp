// The page's session storage and the link to a protocol (platform/web/page.js
// on the page's side). The batch program under Node has no page.
#include "platform/web/web_p.hpp"

#include <emscripten.h>

#include <cstdlib>

namespace hh::platform {

bool HasPage() { return web::HaveDocument(); }

std::string SessionValue(const std::string& key) {
    if (!HasPage()) return {};
    char* p = reinterpret_cast<char*>(MAIN_THREAD_EM_ASM_INT(
        {
            var v = Module.hhPage ? Module.hhPage.sessionValue(UTF8ToString($0)) : null;
            return v === null ? 0 : allocateUTF8(v);
        },
        key.c_str()));
    std::string value = p ? p : "";
    std::free(p);
    return value;
}

void SetSessionValue(const std::string& key, const std::string& value) {
    if (!HasPage()) return;
    MAIN_THREAD_EM_ASM({ if (Module.hhPage) Module.hhPage.setSessionValue(UTF8ToString($0), UTF8ToString($1)); },
                       key.c_str(), value.c_str());
}

void ShowProtocolLink(const std::string& name, const std::string& protocolText) {
    if (!HasPage()) return;
    MAIN_THREAD_EM_ASM({ if (Module.hhPage) Module.hhPage.showProtocolLink(UTF8ToString($0), UTF8ToString($1)); },
                       name.c_str(), protocolText.c_str());
}

}  // namespace hh::platform
