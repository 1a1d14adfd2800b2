// The result buffer shared by the well-known-folder getters and the preference store.
#ifndef ONDAVARI_PLATFORM_TEMP_PATH_H
#define ONDAVARI_PLATFORM_TEMP_PATH_H

extern char s_sTempPath[1024];

#endif
