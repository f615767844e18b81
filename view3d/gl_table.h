// The OpenGL calls the terrain drawing makes, resolved once from the
// context it draws in. The desktop draws in Qt's context and the batch
// program in an EGL context of its own that Qt knows nothing of, so the
// calls are looked up through the context's own getProcAddress rather than
// through a Qt context object. Only the drawing code includes this header.
#pragma once

#include <GL/glcorearb.h>

#include <functional>
#include <string>

namespace orvanta {

// The one list from which both the table's fields and its loading code are generated, so a new
// call needs a single new line here. Each entry gives the pointer type from glcorearb.h and the
// function's name without its gl prefix: X(PFNGLCLEARPROC, Clear) becomes the field Clear and the
// lookup of "glClear". The type has to belong to that very function, because load casts the
// resolved address to it and the compiler cannot notice a mismatch. The order decides which name
// is reported when several are missing.
#define ORVANTA_GL_CALLS(X)                                                                                            \
    X(PFNGLGETSTRINGPROC, GetString)                                                                                   \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                               \
    X(PFNGLGETERRORPROC, GetError)                                                                                     \
    X(PFNGLENABLEPROC, Enable)                                                                                         \
    X(PFNGLDISABLEPROC, Disable)                                                                                       \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                                   \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                                   \
    X(PFNGLCULLFACEPROC, CullFace)                                                                                     \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                                 \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                                 \
    X(PFNGLCLEARPROC, Clear)                                                                                           \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                                     \
    X(PFNGLFINISHPROC, Finish)                                                                                         \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                               \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                                 \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                             \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                             \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                           \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                               \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                                     \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                             \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                           \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                             \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                                                 \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                               \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                             \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                                   \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                           \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                                 \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                                 \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                                                     \
    X(PFNGLUNIFORM3FPROC, Uniform3f)                                                                                   \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                                   \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                                   \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                                 \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                                 \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                                 \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                           \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                                       \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                               \
    X(PFNGLDRAWELEMENTSPROC, DrawElements)                                                                             \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                                 \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                                       \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                                 \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                                         \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                                     \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                                     \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                               \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                                       \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)

// The table: gl.Clear(...) calls glClear of the context it was loaded from.
struct GlTable {
// Turns an entry into a member that starts null, so X(PFNGLCLEARPROC, Clear) gives PFNGLCLEARPROC
// Clear = nullptr. The semicolon belongs to the macro because the list puts nothing between its
// entries. Until load has returned true a call through a member may go through a null pointer, so
// owners load the table before they touch OpenGL, as HeadlessGl::create and
// TerrainRenderer::initialize do, each for a table of its own.
#define ORVANTA_GL_FIELD(type, name) type name = nullptr;
    // The list expands here to fields and in load to lookups, so a field cannot exist without
    // being looked up. Each listed call is therefore required: one the resolver cannot give makes
    // load fail, even if a particular picture would not use it. The entries are all part of OpenGL
    // 3.3 core, the version HeadlessGl asks for; adding a call from a later version could turn
    // away contexts that work now. The table holds plain function pointers and owns nothing, so it
    // needs no cleanup when its context goes.
    ORVANTA_GL_CALLS(ORVANTA_GL_FIELD)
#undef ORVANTA_GL_FIELD

    // Looks every call up; false, naming the first that is missing, when
    // the context lacks one.
    bool load(const std::function<void *(const char *)> &resolve, std::string *missing);
};

} // namespace orvanta
