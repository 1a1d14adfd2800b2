// The current user's home folder.
#ifndef ONDAVARI_OS_HOME_H
#define ONDAVARI_OS_HOME_H

#include <stddef.h>

namespace os {

// $HOME when it is set and absolute, else the password database entry of the
// real user id. Never creates anything. False when there is none, or it does
// not fit in size bytes with its NUL.
bool HomeFolder(char* out, size_t size);

}  // namespace os

#endif
