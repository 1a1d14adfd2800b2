// The crashed thread's frames: unwound once from the interrupted context, from
// the caller when the crash jumped out of executable code.
#pragma once

#include <stdint.h>

namespace os {

// The frames the report lists, unwinding them if WriteCrashReport has not;
// *callerFirst: the first one is a return address as well (after a jump).
int CrashFrames(void* const** frames, bool* callerFirst);

// The file name of the first module among the crash's frames whose file name
// starts with one of prefixes ("libX11", say), or null: the crash came inside it.
const char* CrashFrameInside(const char* const* prefixes, int prefixCount);

namespace crash_detail {

// For the handler: the interrupted context (a ucontext_t) the frames are
// unwound from, and whether an instruction's fault raised the signal.
void RememberCrashContext(void* context, bool fault);
// The frames start past a jump out of executable code, to *pc.
bool CrashJumped(uintptr_t* pc);

}  // namespace crash_detail

}  // namespace os
