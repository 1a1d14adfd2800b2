// Every row of the exports table is declared, with the row's type, by the
// header it belongs to: a row without its declaration, or the other way round
// for the type, stops the build here.
#include <SDL.h>

#include <type_traits>

#include "launcher/launcher_steps.h"
#include "wyvel.h"

// No two function pointer types convert into each other: each takes only its exact match.
#define WYVEL_C_FUNCTION(ret, name, params, symbol) [[maybe_unused]] ret(*const kCheck_##name) params = &name;
#define WYVEL_CXX_FUNCTION(ret, name, params, symbol) [[maybe_unused]] ret(*const kCheck_##name) params = &name;
#define WYVEL_STATE(type, name, symbol) static_assert(std::is_same_v<decltype(name), type>, symbol);
#include "launcher/exports_table.h"
