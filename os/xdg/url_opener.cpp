/*
 * Checks an address, then starts an opener program detached with it as sole argument.
 */
#include "os/xdg/url_opener.h"

#include <ctype.h>
#include <string.h>

#include "os/posix/child_process.h"
#include "os/posix/environment.h"

namespace os {

bool IsAbsoluteUrl(const char* address) {
    // isalpha and isalnum are undefined for negative char values.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(address);
    if (!isalpha(*p)) return false;
    while (isalnum(*p) || *p == '+' || *p == '-' || *p == '.') p++;
    if (*p != ':') return false;
    for (p++; *p; p++)
        if (*p <= ' ' || *p >= 127) return false;
    return true;
}

bool OpenUrl(const char* address) {
    // The required leading letter also keeps the address from reading as an option.
    if (!IsAbsoluteUrl(address)) return false;
    char opener[1024] = "xdg-open";
    const char* browser = GetEnvironment("BROWSER");
    if (browser && *browser) {
        // "one:two" gives 3; an empty or overlong first entry leaves xdg-open.
        size_t len = strcspn(browser, ":");
        if (len > 0 && len < sizeof opener) {
            memcpy(opener, browser, len);
            opener[len] = 0;
        }
    }
    const char* argv[] = {opener, address, nullptr};
    return StartDetached(argv);
}

}  // namespace os
