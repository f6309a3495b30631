// Loading of FFmpeg's libraries on first use.
#include "output/ffmpeg_library.h"

#include <dlfcn.h>

#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswscale/version.h>

#include <vector>

namespace kelvor {

namespace {

// Opens FFmpeg's shared libraries at run time and fills a table of function pointers from them.
// load() stops at the first library or function it can't find and leaves the reason in error; ok
// becomes true only after the last pointer is set. ffmpegLibrary keeps that one result for the
// whole process, so a failed load is not tried again.
struct Loaded {
    FfmpegLibrary functions;
    bool ok = false;
    std::string error;
};

Loaded load() {
    Loaded result;
    // Dependencies first, so that each finds the ones below it already loaded.
    const std::string names[] = {"libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
                                 "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR),
                                 "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
                                 "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)};
    std::vector<void*> handles;
    for (const std::string& name : names) {
        // RTLD_NOW makes unresolved symbols fail here instead of in the middle of encoding.
        // RTLD_LOCAL keeps the names out of the global scope, so they are looked up through the
        // handles.
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            result.error = "FFmpeg's library " + name + " cannot be loaded (" + (why ? why : "unknown reason") + ")";
            return result;
        }
        handles.push_back(handle);
    }
    auto find = [&handles](const char* symbol) -> void* {
        for (void* handle : handles)
            if (void* address = ::dlsym(handle, symbol)) return address;
        return nullptr;
    };
// The cast takes its type from the member, which has the signature in the headers; the major
// version in the file names keeps the two in step. The return leaves load() itself.
#define KELVOR_FFMPEG_LOAD(name)                                                               \
    result.functions.name = reinterpret_cast<decltype(result.functions.name)>(find(#name));   \
    if (result.functions.name == nullptr) {                                                    \
        result.error = "FFmpeg's libraries lack the function " #name;                          \
        return result;                                                                         \
    }
    KELVOR_FFMPEG_FUNCTIONS(KELVOR_FFMPEG_LOAD)
#undef KELVOR_FFMPEG_LOAD
    // The libraries stay loaded until the process ends: movies may be made at any time.
    result.ok = true;
    return result;
}

}  // namespace

const FfmpegLibrary* ffmpegLibrary(std::string* error) {
    // Initialising a local static is thread-safe: callers arriving meanwhile wait, and the
    // returned address stays valid.
    static const Loaded loaded = load();
    if (!loaded.ok && error != nullptr) *error = loaded.error;
    return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace kelvor
