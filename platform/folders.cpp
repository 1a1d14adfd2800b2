// The well-known folders of the current user, returned in the shared result buffer.
#include "os/home.h"
#include "platform/temp_path.h"
#include "util/bounded.h"
#include "wyvel.h"

namespace {

// A path that does not fit whole names no folder at all: return none rather than a cut one.
const char* HomeFollowedBy(const char* suffix) {
    if (!GetHomePath()) return nullptr;
    if (!AppendBounded(s_sTempPath, sizeof s_sTempPath, suffix)) {
        s_sTempPath[0] = 0;
        return nullptr;
    }
    return s_sTempPath;
}

}  // namespace

const char* GetHomePath() {
    s_sTempPath[0] = 0;
    if (!os::HomeFolder(s_sTempPath, sizeof s_sTempPath)) {
        s_sTempPath[0] = 0;
        return nullptr;
    }
    return s_sTempPath;
}

const char* GetAppDataPath() { return HomeFollowedBy("/Library/Application Support"); }

const char* GetMyDocumentsPath() { return HomeFollowedBy("/Documents"); }
