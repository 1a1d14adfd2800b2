/*
 * Defines the static, initially zeroed storage that GetSystemPreference fills and returns.
 */
#include "services/shared_result.h"

char g_sharedResult[1024];
