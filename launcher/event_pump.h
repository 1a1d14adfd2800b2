// The hand-over of later launches' requests to the engine, between its event reads.
#pragma once

#include <stddef.h>

// Once the held message has gone after wyvCreate: the engine's next event
// reads deliver what waits, and a new request wakes an engine blocked in
// SDL_WaitEvent. Closed again before SDL is torn down.
void OpenEventDelivery();
// Once the engine's run is over: no later launch hands over to this run any
// more, and what it already handed over reaches the engine now, before wyvClose,
// within a bound. The number of requests dropped past that bound.
size_t EndEventDelivery();
void CloseEventDelivery();
