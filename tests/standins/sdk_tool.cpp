// Stand-ins for the three terrain SDK tools, so that a build runs from a
// tile to a BGL in tests. One source, built three times with SDK_TOOL set to
// "resample", "tmfcompress" or "tmf2bgl" (as resample.exe, tmfcompress.exe
// and tmf2bgl.exe).
//
// Each run first appends its argv to ORVANTA_STANDIN_LOG in the record form
// of standin.cpp (standin_log.h reads it back), then checks what the real
// tool would read and writes what the real tool would write:
//
//   resample.exe INF             the INF has CR LF lines, its two sections and
//                                the keys the resampler needs; the DEM it names
//                                (SourceDir + SourceFile) holds cols x rows x 2
//                                bytes; writes DestDir + DestBaseFileName + ".tmf"
//   tmfcompress.exe IN OUT       IN is a TMF of resample.exe; writes OUT
//   tmf2bgl.exe TMF BGL          TMF is one of the two; writes the BGL: 10 bytes
//                                "standinbgl", the maximum longitude 0 (the
//                                fault the program repairs), the minimum
//                                longitude (the INF's Lon, 2^32 units to 360
//                                degrees), then a line naming the TMF's kind
//                                and the INF values it carried
//
// When ORVANTA_SDK_STANDIN_SAY holds a text, each run prints it, with the
// tool's name, on standard output and on standard error.
//
// When ORVANTA_SDK_STANDIN_HOLD names a path, each run (or only the run of
// the tool ORVANTA_SDK_STANDIN_HOLD_TOOL names, when set) first creates
// "<path>.running" and then waits until the path exists (at most a minute),
// so that a test can act while a tool runs. ORVANTA_SDK_STANDIN_PIDS, a
// path, makes such a held run first start a child that waits for the hold
// too (as a tool's helper processes do), and write "PID CHILD-PID" to that
// path before the running mark.
//
// Exit status: 0 done, 2 wrong arguments, 3 an input missing or not what the
// tool reads, 4 the output cannot be written, 1 when ORVANTA_SDK_STANDIN_FAIL
// (a comma-separated list of tool names) names this tool: it then writes
// nothing. ORVANTA_SDK_STANDIN_EXIT ("tool:N", comma-separated) makes the
// tool named do its work and then exit with N, as a tool that reports a
// failure after writing its file.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef SDK_TOOL
#error "SDK_TOOL names the tool this build stands in for"
#endif

namespace {

const std::string kTool = SDK_TOOL;
const std::string kTmfMagic = "standin-tmf\n";
const std::string kCompressedMagic = "standin-tmf-compressed\n";

int fail(int status, const std::string &why) {
    std::cerr << kTool << ".exe: " << why << "\n";
    return status;
}

bool record(int argc, char **argv) {
    const char *log = std::getenv("ORVANTA_STANDIN_LOG");
    if (!log || !*log)
        return true;
    std::string text = "argc " + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i)
        text += std::string(argv[i]) + "\n";
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

bool toldToFail() {
    const char *list = std::getenv("ORVANTA_SDK_STANDIN_FAIL");
    if (!list)
        return false;
    std::stringstream names(list);
    for (std::string name; std::getline(names, name, ',');)
        if (name == kTool)
            return true;
    return false;
}

// The status ORVANTA_SDK_STANDIN_EXIT sets for this tool after its work.
int statusAfterWork() {
    const char *list = std::getenv("ORVANTA_SDK_STANDIN_EXIT");
    if (!list)
        return 0;
    std::stringstream entries(list);
    for (std::string entry; std::getline(entries, entry, ',');)
        if (entry.rfind(kTool + ":", 0) == 0)
            return std::atoi(entry.c_str() + kTool.size() + 1);
    return 0;
}

bool readFile(const std::string &path, std::string &out) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

bool writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

std::string trim(const std::string &s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string unquote(const std::string &s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

// "section.key" -> value, quotes removed. Every line must end in CR LF.
bool parseInf(const std::string &text, std::map<std::string, std::string> &keys, std::string &why) {
    std::string section;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos || text.find('\n', pos) < end) {
            why = "a line of the INF does not end in CR LF";
            return false;
        }
        const std::string line = trim(text.substr(pos, end - pos));
        pos = end + 2;
        if (line.empty())
            continue;
        if (line.front() == '[') {
            section = line;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty()) {
            why = "not an INF line: " + line;
            return false;
        }
        keys[section + "." + trim(line.substr(0, eq))] = unquote(trim(line.substr(eq + 1)));
    }
    return true;
}

std::string joined(const std::string &folder, const std::string &name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

int resample(int argc, char **argv) {
    if (argc != 2)
        return fail(2, "usage: resample.exe INF");
    std::string text, why;
    if (!readFile(argv[1], text))
        return fail(3, std::string("cannot read the INF ") + argv[1]);
    std::map<std::string, std::string> k;
    if (!parseInf(text, k, why))
        return fail(3, why);
    for (const char *key :
         {"[Destination].DestDir", "[Destination].DestBaseFileName", "[Source].Type", "[Source].SourceDir",
          "[Source].SourceFile", "[Source].CellType", "[Source].Lat", "[Source].Lon", "[Source].NumOfCellsPerLine",
          "[Source].NumOfLines", "[Source].CellXdimensionDeg", "[Source].CellYdimensionDeg", "[Destination].LOD"})
        if (!k.count(key))
            return fail(3, std::string("the INF has no ") + key);
    if (k["[Source].Type"] != "ElevS16LSB" || k["[Source].CellType"] != "S16LSB")
        return fail(3, "the INF does not describe S16LSB cells");
    const long long cols = std::atoll(k["[Source].NumOfCellsPerLine"].c_str());
    const long long rows = std::atoll(k["[Source].NumOfLines"].c_str());
    const std::string demPath = k["[Source].SourceDir"] + k["[Source].SourceFile"];
    std::string dem;
    if (!readFile(demPath, dem))
        return fail(3, "cannot read the DEM " + demPath);
    if (static_cast<long long>(dem.size()) != cols * rows * 2)
        return fail(3, "the DEM " + demPath + " does not hold " + std::to_string(cols) + " x " + std::to_string(rows) +
                           " cells");
    struct stat st {};
    const std::string dest = k["[Destination].DestDir"];
    if (stat(dest.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(3, "no destination folder " + dest);

    std::string tmf = kTmfMagic;
    tmf += "size " + std::to_string(cols) + " " + std::to_string(rows) + "\n";
    tmf += "place " + k["[Source].Lat"] + " " + k["[Source].Lon"] + " " + k["[Source].CellXdimensionDeg"] + "\n";
    tmf += "lod " + k["[Destination].LOD"] + "\n";
    tmf += dem;
    if (!writeFile(joined(dest, k["[Destination].DestBaseFileName"] + ".tmf"), tmf))
        return fail(4, "cannot write the TMF");
    return 0;
}

int tmfcompress(int argc, char **argv) {
    if (argc != 3)
        return fail(2, "usage: tmfcompress.exe IN OUT");
    std::string tmf;
    if (!readFile(argv[1], tmf) || tmf.rfind(kTmfMagic, 0) != 0)
        return fail(3, std::string("not a TMF of the resampler: ") + argv[1]);
    if (!writeFile(argv[2], kCompressedMagic + tmf))
        return fail(4, std::string("cannot write ") + argv[2]);
    return 0;
}

int tmf2bgl(int argc, char **argv) {
    if (argc != 3)
        return fail(2, "usage: tmf2bgl.exe TMF BGL");
    std::string tmf;
    if (!readFile(argv[1], tmf))
        return fail(3, std::string("cannot read ") + argv[1]);
    const bool compressed = tmf.rfind(kCompressedMagic, 0) == 0;
    const std::string body = compressed ? tmf.substr(kCompressedMagic.size()) : tmf;
    if (body.rfind(kTmfMagic, 0) != 0)
        return fail(3, std::string("not a TMF: ") + argv[1]);
    std::istringstream lines(body.substr(kTmfMagic.size()));
    std::string size, place, lod;
    std::getline(lines, size);
    std::getline(lines, place);
    std::getline(lines, lod);
    std::istringstream fields(place);
    std::string word, lat, lon;
    fields >> word >> lat >> lon;

    const auto minUnits = static_cast<std::uint32_t>(std::llround(std::atof(lon.c_str()) * 4294967296.0 / 360.0));
    std::string bgl = "standinbgl";
    for (int i = 0; i < 4; ++i)
        bgl += '\0'; // maximum longitude: 0
    for (int i = 0; i < 4; ++i)
        bgl += static_cast<char>((minUnits >> (8 * i)) & 0xff);
    bgl +=
        std::string(compressed ? "from compressed tmf" : "from tmf") + "; " + size + "; " + place + "; " + lod + "\n";
    if (!writeFile(argv[2], bgl))
        return fail(4, std::string("cannot write ") + argv[2]);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (!record(argc, argv))
        return fail(5, "cannot append to ORVANTA_STANDIN_LOG");
    const char *holdTool = std::getenv("ORVANTA_SDK_STANDIN_HOLD_TOOL");
    if (const char *hold = std::getenv("ORVANTA_SDK_STANDIN_HOLD");
        hold && *hold && (!holdTool || !*holdTool || kTool == holdTool)) {
        if (const char *pids = std::getenv("ORVANTA_SDK_STANDIN_PIDS"); pids && *pids) {
            const pid_t child = fork();
            if (child < 0)
                return fail(6, "cannot start the child");
            if (child == 0) {
                struct stat st {};
                for (int waited = 0; stat(hold, &st) != 0 && waited <= 60000; waited += 10)
                    usleep(10000);
                _exit(0);
            }
            if (!writeFile(pids, std::to_string(getpid()) + " " + std::to_string(child) + "\n"))
                return fail(6, "cannot write the process ids");
        }
        if (!writeFile(std::string(hold) + ".running", kTool))
            return fail(6, "cannot write the running mark");
        struct stat st {};
        for (int waited = 0; stat(hold, &st) != 0; waited += 10) {
            if (waited > 60000)
                return fail(6, "nobody released the hold");
            usleep(10000);
        }
    }
    // What a real tool prints as it works, on both of its streams.
    if (const char *say = std::getenv("ORVANTA_SDK_STANDIN_SAY"); say && *say) {
        std::cout << kTool << ".exe: " << say << std::endl;
        std::cerr << kTool << ".exe: " << say << " (on standard error)" << std::endl;
    }
    if (toldToFail())
        return 1;
    const int status = kTool == "resample"      ? resample(argc, argv)
                       : kTool == "tmfcompress" ? tmfcompress(argc, argv)
                                                : tmf2bgl(argc, argv);
    return status != 0 ? status : statusAfterWork();
}
