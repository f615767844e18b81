/*
 * Makes an OpenGL context with no window and draws pictures of the terrain in it. Creation goes
 * from the surfaceless display to a 3.3 core context made current on the calling thread, then
 * loads the function table and sets up the renderer; a failing step gives a reason and a null
 * result. Each render draws into a framebuffer made for that picture, reads it back and deletes
 * it. The context stays current between calls, so rendering and destruction belong on the thread
 * that created the object.
 */
#include "view3d/headless_gl.h"

#include "view3d/gl_table.h"
#include "view3d/terrain_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvanta {

namespace {

// eglGetError hands out the last call's error and resets it, so this has to run straight after the
// failing step, before any other EGL call. A failed allocation, for instance, reads "0x3003".
std::string eglReason(const char *step) {
    char code[16];
    // The longest result, 0x with eight digits and the end, is 11 bytes and fits the buffer.
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
    return std::string(step) + " (EGL error " + code + ")";
}

// Finds a name as a whole word in a space-separated list. A plain substring search would take
// EGL_EXT_platform_base for EGL_EXT_platform, so a hit counts when a space or an end of the list
// stands on both sides; otherwise the search goes on behind it.
bool hasExtension(const char *list, const char *name) {
    // eglQueryString returns null when the query fails, which here means that nothing is
    // supported.
    if (!list)
        return false;
    const std::size_t n = std::strlen(name);
    for (const char *p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

} // namespace

// The context and what lives in it. The renderer loads its own function table; gl serves the
// framebuffer work in render.
struct HeadlessGl::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GlTable gl;
    TerrainRenderer renderer;
};

HeadlessGl::HeadlessGl() : d_(std::make_unique<Impl>()) {}

// The renderer's buffers and program can be deleted only while their context is current, so it is
// made current first. It is then let go before eglDestroyContext, since EGL puts off destroying a
// context that is still current. An object that create gave up on before it had a context skips
// all this.
HeadlessGl::~HeadlessGl() {
    if (d_->context != EGL_NO_CONTEXT) {
        eglMakeCurrent(d_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, d_->context);
        d_->renderer.release();
        eglMakeCurrent(d_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(d_->display, d_->context);
    }
    // The display stays initialized to the end of the process: there is one
    // surfaceless display a process, the next context is made on it again,
    // and terminating it unloads Mesa's driver, whose last allocations are
    // then lost. EGL keeps the thread's state (its last error, its API)
    // until told to let it go.
    eglReleaseThread();
}

std::unique_ptr<HeadlessGl> HeadlessGl::create(std::string *error) {
    // Writes the reason if the caller wants one and gives the null result to return. The reason is
    // built before the half-made object is destroyed, so cleanup cannot change the EGL error it
    // names.
    const auto failed = [&](std::string why) -> std::unique_ptr<HeadlessGl> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    // Mesa writes its own warnings to standard error (a driver it cannot
    // load); the caller tells the reason in its own words, on one line.
    setenv("EGL_LOG_LEVEL", "fatal", 0);
    // Asked without a display, EGL lists what the library itself supports; this must be known
    // before a surfaceless display can be requested.
    if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
        return failed("EGL has no surfaceless platform");
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return failed("EGL cannot open a platform's display");
    // The constructor is private, which std::make_unique could not reach. From here on an early
    // return also runs the destructor, which destroys the context if one was made.
    std::unique_ptr<HeadlessGl> h(new HeadlessGl);
    Impl &d = *h->d_;
    d.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d.display == EGL_NO_DISPLAY)
        return failed(eglReason("EGL has no surfaceless display"));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d.display, &major, &minor)) {
        d.display = EGL_NO_DISPLAY;
        return failed(eglReason("EGL's surfaceless display does not start"));
    }
    // These are the display's own extensions, readable once it is initialized. The first allows a
    // context to be current without surfaces, the second allows creating it without choosing a
    // config.
    const char *extensions = eglQueryString(d.display, EGL_EXTENSIONS);
    if (!hasExtension(extensions, "EGL_KHR_surfaceless_context") ||
        !hasExtension(extensions, "EGL_KHR_no_config_context"))
        return failed("EGL cannot make a context without a surface");
    // The API is a setting of the thread and starts as OpenGL ES, so it has to be switched before
    // eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API))
        return failed(eglReason("EGL offers no desktop OpenGL"));
    // Pairs of name and value ended by EGL_NONE. The renderer's shaders are written for version
    // 330 core and need at least this.
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    d.context = eglCreateContext(d.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (d.context == EGL_NO_CONTEXT)
        return failed(eglReason("no OpenGL 3.3 context can be made"));
    // Everything below needs a current context: the renderer compiles its shaders in it, and
    // render draws without making it current again.
    if (!eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, d.context))
        return failed(eglReason("the OpenGL context cannot be made current"));
    const auto resolve = [](const char *name) { return reinterpret_cast<void *>(eglGetProcAddress(name)); };
    std::string missing;
    if (!d.gl.load(resolve, &missing))
        return failed("the OpenGL context lacks " + missing);
    std::string why;
    if (!d.renderer.initialize(resolve, &why))
        return failed(why);
    return h;
}

void *HeadlessGl::resolve(const char *name) const { return reinterpret_cast<void *>(eglGetProcAddress(name)); }

TerrainRenderer &HeadlessGl::renderer() { return d_->renderer; }

// Checks the size, draws into a temporary framebuffer, reads the pixels back, then flips the rows
// and drops the alpha channel.
QImage HeadlessGl::render(const SceneView &view, int width, int height, std::string *error) {
    GlTable &gl = d_->gl;
    GLint largest = 0;
    gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    // Checked before anything is allocated, because a renderbuffer larger than the driver's limit
    // cannot be given storage.
    if (width <= 0 || height <= 0 || width > largest || height > largest) {
        if (error)
            *error = "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is beyond what OpenGL draws (at most " + std::to_string(largest) + " a side)";
        return {};
    }
    // This format keeps red, green, blue and alpha in byte order, just as ReadPixels delivers
    // them. At 4 bytes a pixel its rows have no padding, which agrees with the pack alignment of 4
    // set below.
    QImage picture(width, height, QImage::Format_RGBA8888);
    if (picture.isNull()) {
        if (error)
            *error = "no memory for a picture of " + std::to_string(width) + " x " + std::to_string(height);
        return {};
    }
    GLuint framebuffer = 0, colour = 0, depth = 0;
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.GenRenderbuffers(1, &colour);
    gl.BindRenderbuffer(GL_RENDERBUFFER, colour);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    gl.GenRenderbuffers(1, &depth);
    gl.BindRenderbuffer(GL_RENDERBUFFER, depth);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // The renderer draws into whatever framebuffer is bound, so ours has to be bound and
        // complete by now. ReadPixels then takes the same framebuffer's colours and returns once
        // the drawing is finished.
        d_->renderer.draw(view, width, height);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
    }
    // The framebuffer is unbound and deleted on success and failure alike, and the failure is
    // reported after that, so nothing is left in the context.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteRenderbuffers(1, &depth);
    gl.DeleteRenderbuffers(1, &colour);
    gl.DeleteFramebuffers(1, &framebuffer);
    if (!complete) {
        if (error)
            *error = "OpenGL cannot make a framebuffer of " + std::to_string(width) + " x " + std::to_string(height);
        return {};
    }
    // OpenGL's rows run bottom-up.
    return picture.mirrored(false, true).convertToFormat(QImage::Format_RGB888);
}

} // namespace orvanta
