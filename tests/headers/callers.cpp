// The C callers compiled as C++, where velchar_t and VELTEXT come from the
// C++ branch of velnoryc.h.
#include <type_traits>

#include "callers.c"

static_assert(std::is_same<std::remove_cv<std::remove_reference<decltype(VELTEXT("a")[0])>::type>::type,
                           velchar_t>::value,
              "VELTEXT makes velchar_t units");
