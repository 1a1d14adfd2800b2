// Which thread is the process's main one.
#ifndef ONDAVARI_OS_MAIN_THREAD_H
#define ONDAVARI_OS_MAIN_THREAD_H

namespace os {

// True on the thread the process started on (its thread id is the process id).
bool OnMainThread();

}  // namespace os

#endif
