// Opening a web address in the user's browser.
#pragma once

namespace os {

// A scheme (a letter, then letters, digits, "+", "-", "."), ":", and only
// printable ASCII without blanks after it.
bool IsAbsoluteUrl(const char* address);

// Hands an absolute URL to the first program of BROWSER, else xdg-open, and
// does not wait for it. Anything else opens nothing; false then.
bool OpenUrl(const char* address);

}  // namespace os
