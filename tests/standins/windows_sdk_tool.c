/* A 32-bit Windows stand-in for the three terrain SDK tools, built with the
 * MinGW cross compiler and run under a real Wine. One source, built three
 * times with SDK_TOOL set to 1 (resample.exe), 2 (tmfcompress.exe) or 3
 * (tmf2bgl.exe).
 *
 * Like the tools of that era it knows only Windows names: every path it is
 * handed, on its command line and in the INF, must start with a drive
 * letter ("Z:\..."), or it fails with status 9. Each run appends its whole
 * command line, as Windows gave it, as one line to ORVANTA_STANDIN_LOG.
 *
 *   resample.exe INF     the DEM at SourceDir + SourceFile holds
 *                        NumOfCellsPerLine x NumOfLines x 2 bytes; writes
 *                        DestDir + "temp.tmf": "wintmf\n" and the DEM
 *   tmfcompress.exe IN OUT   writes OUT: "z" and IN
 *   tmf2bgl.exe TMF BGL      writes BGL: "standinbgl", 8 zero bytes, then
 *                            "from compressed tmf\n" or "from tmf\n"
 *
 * Status: 0 done, 2 wrong arguments, 3 an input missing or wrong, 4 the
 * output cannot be written, 9 a path not in Windows form. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#ifndef SDK_TOOL
#error "SDK_TOOL names the tool this build stands in for"
#endif

static int windowsName(const char *p) {
    return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && p[2] == '\\';
}

static char *readAll(const char *path, long *size) {
    FILE *f = fopen(path, "rb");
    char *buf;
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    buf = malloc((size_t)*size + 1);
    if (buf && fread(buf, 1, (size_t)*size, f) != (size_t)*size) {
        free(buf);
        buf = NULL;
    }
    fclose(f);
    if (buf)
        buf[*size] = 0;
    return buf;
}

static int writeAll(const char *path, const char *head, const char *body, long bodySize) {
    FILE *f = fopen(path, "wb");
    int ok;
    if (!f)
        return 0;
    ok = fputs(head, f) >= 0 && fwrite(body, 1, (size_t)bodySize, f) == (size_t)bodySize;
    return fclose(f) == 0 && ok;
}

/* The value of "key = value" in the INF, quotes and blanks removed. */
static int infValue(const char *inf, const char *key, char *out, size_t room) {
    const char *p = strstr(inf, key);
    const char *end;
    size_t n;
    if (!p || !(p = strchr(p, '=')))
        return 0;
    ++p;
    while (*p == ' ' || *p == '"')
        ++p;
    end = p;
    while (*end && *end != '\r' && *end != '\n')
        ++end;
    while (end > p && (end[-1] == ' ' || end[-1] == '"'))
        --end;
    n = (size_t)(end - p);
    if (n >= room)
        return 0;
    memcpy(out, p, n);
    out[n] = 0;
    return 1;
}

static int resample(int argc, char **argv) {
    char destDir[MAX_PATH], sourceDir[MAX_PATH], sourceFile[MAX_PATH], cols[32], rows[32], path[2 * MAX_PATH];
    long infSize, demSize;
    char *inf, *dem;
    if (argc != 2)
        return 2;
    if (!windowsName(argv[1]))
        return 9;
    if (!(inf = readAll(argv[1], &infSize)))
        return 3;
    if (!infValue(inf, "DestDir", destDir, sizeof destDir) || !infValue(inf, "SourceDir", sourceDir, sizeof sourceDir) ||
        !infValue(inf, "SourceFile", sourceFile, sizeof sourceFile) ||
        !infValue(inf, "NumOfCellsPerLine", cols, sizeof cols) || !infValue(inf, "NumOfLines", rows, sizeof rows))
        return 3;
    if (!windowsName(destDir) || !windowsName(sourceDir))
        return 9;
    snprintf(path, sizeof path, "%s%s", sourceDir, sourceFile);
    if (!(dem = readAll(path, &demSize)) || demSize != atol(cols) * atol(rows) * 2)
        return 3;
    snprintf(path, sizeof path, "%stemp.tmf", destDir);
    return writeAll(path, "wintmf\n", dem, demSize) ? 0 : 4;
}

static int tmfcompress(int argc, char **argv) {
    long size;
    char *tmf;
    if (argc != 3)
        return 2;
    if (!windowsName(argv[1]) || !windowsName(argv[2]))
        return 9;
    if (!(tmf = readAll(argv[1], &size)) || strncmp(tmf, "wintmf\n", 7) != 0)
        return 3;
    return writeAll(argv[2], "z", tmf, size) ? 0 : 4;
}

static int tmf2bgl(int argc, char **argv) {
    long size;
    char *tmf;
    int compressed;
    FILE *f;
    if (argc != 3)
        return 2;
    if (!windowsName(argv[1]) || !windowsName(argv[2]))
        return 9;
    if (!(tmf = readAll(argv[1], &size)))
        return 3;
    compressed = strncmp(tmf, "zwintmf\n", 8) == 0;
    if (!compressed && strncmp(tmf, "wintmf\n", 7) != 0)
        return 3;
    if (!(f = fopen(argv[2], "wb")))
        return 4;
    fwrite("standinbgl\0\0\0\0\0\0\0\0", 1, 18, f);
    fputs(compressed ? "from compressed tmf\n" : "from tmf\n", f);
    return fclose(f) == 0 ? 0 : 4;
}

int main(int argc, char **argv) {
    const char *log = getenv("ORVANTA_STANDIN_LOG");
    if (log && *log) {
        FILE *f = fopen(log, "ab");
        if (f) {
            fprintf(f, "%s\n", GetCommandLineA());
            fclose(f);
        }
    }
    switch (SDK_TOOL) {
    case 1: return resample(argc, argv);
    case 2: return tmfcompress(argc, argv);
    default: return tmf2bgl(argc, argv);
    }
}
