/*
 * Fills a GlTable by asking the caller's resolver for each listed function by its full OpenGL
 * name, and stops at the first one it cannot get.
 */
#include "view3d/gl_table.h"

namespace orvanta {

bool GlTable::load(const std::function<void *(const char *)> &resolve, std::string *missing) {
// A failed lookup leaves this pointer null and the later ones untouched, so a table whose load
// returned false must not be drawn with.
#define ORVANTA_GL_LOAD(type, name)                                                                                    \
    name = reinterpret_cast<type>(resolve("gl" #name));                                                                \
    if (!name) {                                                                                                       \
        if (missing)                                                                                                   \
            *missing = "gl" #name;                                                                                     \
        return false;                                                                                                  \
    }
    ORVANTA_GL_CALLS(ORVANTA_GL_LOAD)
#undef ORVANTA_GL_LOAD
    return true;
}

} // namespace orvanta
