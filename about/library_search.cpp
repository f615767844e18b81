#include "about/library_search.h"

#include "terrain/files/file_util.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <memory>

namespace orvanta {

std::string sharedLibraryFileName(std::string_view dllName) {
    std::string_view base = dllName;
    if (base.size() >= 4) {
        std::string ext(base.substr(base.size() - 4));
        for (char &c : ext)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".dll")
            base.remove_suffix(4);
    }
    return "lib" + std::string(base) + ".so";
}

namespace {

bool accepted(const std::string &path, const LibrarySearch &search) {
    const auto identity = readElfIdentity(path);
    return identity && (!search.identity || *identity == *search.identity);
}

// The loader's cache is a few hundred kilobytes; anything far larger is no cache.
constexpr long long kMaxCacheSize = 64ll << 20;

constexpr char kNewMagic[] = "glibc-ld.so.cache1.1"; // 20 bytes without the NUL
constexpr char kOldMagic[] = "ld.so-1.7.0";          // 11 bytes without the NUL
constexpr std::size_t kNewHeaderSize = 48;           // magic, counts, flags, extension offset
constexpr std::size_t kNewEntrySize = 24;            // flags, key, value, os version, hwcap
constexpr std::size_t kOldHeaderSize = 16;           // magic padded to 12, entry count
constexpr std::size_t kOldEntrySize = 12;            // flags, key, value

std::uint32_t u32At(const std::vector<char> &bytes, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, sizeof v); // the cache is in the machine's byte order
    return v;
}

} // namespace

std::vector<std::string> loaderCacheLookup(const std::string &cacheFile, std::string_view fileName) {
    std::vector<std::string> found;
    const long long size = fileSize(cacheFile);
    if (size < 0 || size > kMaxCacheSize)
        return found;
    std::vector<char> bytes(static_cast<std::size_t>(size));
    {
        File f(std::fopen(cacheFile.c_str(), "rb"));
        if (!f || std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
            return found;
    }
    // An old-format cache may carry the new format after its own entries,
    // at the next multiple of 8.
    std::size_t start = 0;
    if (bytes.size() >= kOldHeaderSize && std::memcmp(bytes.data(), kOldMagic, sizeof kOldMagic - 1) == 0) {
        const std::uint64_t oldEnd = kOldHeaderSize + std::uint64_t{u32At(bytes, 12)} * kOldEntrySize;
        start = static_cast<std::size_t>(std::min<std::uint64_t>((oldEnd + 7) / 8 * 8, bytes.size()));
    }
    if (bytes.size() - start < kNewHeaderSize ||
        std::memcmp(bytes.data() + start, kNewMagic, sizeof kNewMagic - 1) != 0)
        return found;
    // Names and paths are offsets from the start of the new-format header.
    const std::size_t region = bytes.size() - start;
    const auto text = [&](std::uint32_t offset) -> std::string_view {
        if (offset >= region)
            return {};
        const char *p = bytes.data() + start + offset;
        const void *nul = std::memchr(p, '\0', region - offset);
        return nul ? std::string_view(p, static_cast<const char *>(nul) - p) : std::string_view();
    };
    const std::uint64_t count = u32At(bytes, start + 20);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = kNewHeaderSize + i * kNewEntrySize;
        if (at + kNewEntrySize > region)
            break;
        const std::size_t entry = start + static_cast<std::size_t>(at);
        if (text(u32At(bytes, entry + 4)) == fileName) {
            const std::string_view path = text(u32At(bytes, entry + 8));
            if (!path.empty())
                found.emplace_back(path);
        }
    }
    return found;
}

std::optional<std::string> findLibrary(std::string_view fileName, const LibrarySearch &search) {
    if (fileName.empty() || fileName.find('/') != std::string_view::npos)
        return std::nullopt;
    for (const auto &folder : search.folders) {
        if (folder.empty())
            continue;
        std::string path = folder;
        if (path.back() != '/')
            path += '/';
        path += fileName;
        if (accepted(path, search))
            return path;
    }
    if (!search.cacheFile.empty())
        for (auto &path : loaderCacheLookup(search.cacheFile, fileName))
            if (accepted(path, search))
                return path;
    return std::nullopt;
}

LibrarySearch loaderSearch() {
    LibrarySearch search;
    search.cacheFile = "/etc/ld.so.cache";
    search.identity = readElfIdentity("/proc/self/exe");
    // The loader reports the folders it would search for a library opened by
    // the program itself.
    void *program = dlopen(nullptr, RTLD_LAZY);
    if (!program)
        return search;
    Dl_serinfo sizes;
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &sizes) == 0 && sizes.dls_size >= sizeof(Dl_serinfo)) {
        // Dl_serinfo ends in the strings; the buffer must be aligned for it.
        std::vector<std::max_align_t> buffer((sizes.dls_size + sizeof(std::max_align_t) - 1) /
                                             sizeof(std::max_align_t));
        auto *info = reinterpret_cast<Dl_serinfo *>(buffer.data());
        info->dls_size = sizes.dls_size;
        info->dls_cnt = sizes.dls_cnt;
        if (dlinfo(program, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i)
                search.folders.emplace_back(info->dls_serpath[i].dls_name);
    }
    dlclose(program);
    return search;
}

std::string libraryVersionText(std::string_view dllName, const LibrarySearch &search) {
    if (const auto path = findLibrary(sharedLibraryFileName(dllName), search))
        if (const auto version = readVersionRecord(*path))
            return versionText(*version);
    return std::string(kNotFound);
}

} // namespace orvanta
