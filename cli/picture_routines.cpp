/*
 * Fills tables of conversion function pointers from one of two sources. The engine's table leads
 * to convertPicture, which checks the source, runs the conversion, then leaves the picture's size
 * in the PicInfo and the reason of a failure in a per-thread string. The other table is looked up
 * by name in a shared library that is opened once. A caller of the engine's routines must fetch
 * the error on the thread that converted, before its next conversion replaces the text.
 */
#include "cli/picture_routines.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <functional>
#include <sys/stat.h>

#include "terrain/bitmap/bitmap_codec.h"
#include "terrain/files/install_layout.h"
#include "terrain/files/path_text.h"

namespace orvanta::batch {

namespace {

// Why the last conversion said no, "" after a yes.
thread_local std::string lastError;

const char *engineError() { return lastError.c_str(); }

// As the library's routine does it: only a regular file is read (a pipe or
// a device would never end), the size of what was read goes to the
// PicInfo, the reason of a failure to lastError, and nothing is thrown
// across the routine's C boundary. convert writes the bitmap.
bool convertPicture(const char *source, bool haveDestination, PicInfo *info,
                    const std::function<ConvertResult(const RowProgress &)> &convert) {
    ConvertResult result;
    const auto refuse = [&](OutcomeKind kind, std::string why) {
        result.kind = kind;
        result.reason = std::move(why);
    };
    try {
        struct stat st {};
        // The order matters: the null test must precede stat and the messages that append source
        // to a string, and the regular-file test must precede the sniffing of the contents. stat
        // follows links, so a link to a regular file passes.
        if (!source || !*source || !haveDestination)
            refuse(OutcomeKind::Refused, "no file named");
        else if (::stat(source, &st) != 0)
            refuse(OutcomeKind::FileFailure, std::string("cannot open ") + source + ": " + std::strerror(errno));
        else if (!S_ISREG(st.st_mode))
            refuse(OutcomeKind::Refused, std::string("not a regular file: ") + source);
        else if (sniffPictureFormat(source) == PictureFormat::Unknown)
            refuse(OutcomeKind::Refused, std::string("not a PPM or BMP picture: ") + source);
        else {
            const PicProgressFn fn = info ? picInfoProgress(*info) : nullptr;
            RowProgress progress;
            if (fn)
                progress = [fn](std::int32_t done, std::int32_t total) { fn(done, total); };
            result = convert(progress);
        }
    } catch (const std::exception &) {
        // The exception's own text is dropped; the empty reason becomes "the conversion failed"
        // below.
        result = {};
        refuse(OutcomeKind::FileFailure, {});
    }
    // A failure writes 0 x 0, so a PicInfo used again does not keep the size of an earlier
    // picture.
    if (info)
        picInfoSetSize(*info, {.cols = result.ok() ? result.width : 0, .rows = result.ok() ? result.height : 0});
    lastError = result.ok()             ? std::string()
                : result.reason.empty() ? std::string("the conversion failed")
                                        : result.reason;
    return result.ok();
}

// The last two arguments, which TAnyImage fills with its Photo CD size and JPEG scale, are ignored
// here. A null or empty destination is refused as "no file named".
std::int32_t engineAnyToBmps(const char *source, const char *destination, PicInfo *info, std::int32_t, std::int32_t) {
    return convertPicture(source, destination && *destination, info,
                          [&](const RowProgress &progress) { return convertToBmp24(source, destination, progress); })
               ? 1
               : 0;
}

} // namespace

GraphicsRoutines enginePictureRoutines() {
    GraphicsRoutines r;
    r.anytobmps = &engineAnyToBmps;
    r.error = &engineError;
    return r;
}

std::optional<GraphicsRoutines> pictureLibraryRoutines(std::string &error) {
    static void *library = nullptr;
    const std::string path = privateLibraryPath("libzeveruveze.so");
    if (!library) {
        // RTLD_NOW makes an unresolved function fail here, with a reason, rather than in
        // mid-conversion. After a failure the handle stays null, so the next call tries again.
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char *why = ::dlerror();
            error = "cannot load the graphics library " + quotedPath(path) + ": " + (why ? why : "unknown error");
            return std::nullopt;
        }
    }
    GraphicsRoutines r;
    r.anytobmps = reinterpret_cast<PicConvertFn>(::dlsym(library, "_anytobmps"));
    r.anytogrey = reinterpret_cast<PicConvertFn>(::dlsym(library, "_anytogrey"));
    r.error = reinterpret_cast<PicErrorFn>(::dlsym(library, "_Pic_Error"));
    r.open = reinterpret_cast<PicOpenFn>(::dlsym(library, "_Pic_Open"));
    r.row = reinterpret_cast<PicRowFn>(::dlsym(library, "_Pic_Row"));
    r.close = reinterpret_cast<PicCloseFn>(::dlsym(library, "_Pic_Close"));
    // Only these two are required; the other pointers may be null, so test them before use.
    if (!r.anytobmps || !r.anytogrey) {
        error = "the graphics library " + quotedPath(path) + " lacks _anytobmps or _anytogrey";
        return std::nullopt;
    }
    return r;
}

} // namespace orvanta::batch
