/*
 * Defines one process-wide buffer, initially zeroed: 1023 characters and a NUL.
 */
#include "services/temp_path.h"

char s_sTempPath[1024];
