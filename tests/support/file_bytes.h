// Whole-file reads for the tests' byte comparisons.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace orvanta::test {

// Read in large blocks to the end, so that pipes and devices read as files do.
inline std::vector<std::uint8_t> readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    std::size_t got = 0;
    while (in) {
        bytes.resize(got + (std::size_t{1} << 20));
        in.read(reinterpret_cast<char *>(bytes.data() + got), static_cast<std::streamsize>(bytes.size() - got));
        got += static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
    }
    bytes.resize(got);
    return bytes;
}

inline void writeFile(const std::string &path, const std::vector<std::uint8_t> &b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Every regular file under a folder, by its path there, with its bytes: a
// folder's whole contents, to compare with what it held before.
using FileTree = std::map<std::string, std::vector<std::uint8_t>>;

inline FileTree fileTree(const std::filesystem::path &root) {
    FileTree tree;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            tree[std::filesystem::relative(entry.path(), root).string()] = readAll(entry.path().string());
    return tree;
}

// The names and sizes of a tree's files, for a failure that says which differ.
inline std::string fileTreeNames(const FileTree &tree) {
    std::string out;
    for (const auto &[name, bytes] : tree)
        out += name + " (" + std::to_string(bytes.size()) + ") ";
    return out;
}

// A whole file as text, byte for byte ("" when it cannot be read).
inline std::string readText(const std::filesystem::path &path) {
    const std::vector<std::uint8_t> bytes = readAll(path.string());
    return {bytes.begin(), bytes.end()};
}

inline void writeText(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The CR LF lines of a text file's contents (what follows the last CR LF
// is not a line).
inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    return out;
}

} // namespace orvanta::test
