// The temporary desktop the document opener's tests run against (made by
// their main): <root>/viewer writes the path it is asked to open into
// <root>/opened (complete once it exists); files named *.viewed have it as
// their application, files named *.unhandled have none.
#pragma once

#include <string>

namespace k470::test {
extern std::string g_desktopRoot;
}
