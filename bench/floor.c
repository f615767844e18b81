/* The floor of a command in bench/compare.sh: in one process, the file work
 * the command cannot do without, made as durable as the command makes its
 * files, and nothing else.
 *
 *   floor [--replace] INPUT BYTES OUT [TEXT OUT-TEXT]
 *
 * INPUT   read once to its end in 1 MiB blocks ("-": nothing; FILE@OFFSET:LENGTH
 *         reads LENGTH bytes from OFFSET)
 * BYTES   bytes written to OUT in 1 MiB blocks; "copy": INPUT's own bytes as
 *         they are read; "stat": nothing written, OUT's size looked up
 * TEXT    copied to OUT-TEXT (the project text a command rewrites)
 *
 * Every file written is synced, then the folder that holds its name. With
 * --replace, OUT and OUT-TEXT exist and are replaced as a command replaces
 * a project: each written as NAME.new, synced, renamed over NAME (which
 * frees the old file's blocks), then the folder synced.
 *
 * Exits 0 when every step worked, 1 with the reason on standard error.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlock = 1 << 20 };
static char block[kBlock];

static int fail(const char *what, const char *name) {
    fprintf(stderr, "floor: %s %s: %s\n", what, name, strerror(errno));
    exit(1);
}

static int openInput(const char *arg, long long *length) {
    char name[4096];
    const char *at = strrchr(arg, '@');
    long long offset = 0;
    *length = -1;
    if (at && sscanf(at + 1, "%lld:%lld", &offset, length) == 2) {
        snprintf(name, sizeof name, "%.*s", (int)(at - arg), arg);
    } else {
        snprintf(name, sizeof name, "%s", arg);
        *length = -1;
    }
    const int fd = open(name, O_RDONLY);
    if (fd < 0)
        fail("cannot open", name);
    if (offset > 0 && lseek(fd, offset, SEEK_SET) < 0)
        fail("cannot seek in", name);
    return fd;
}

/* Reads up to a block (at most *left bytes when *left >= 0); 0 at the end. */
static long readBlock(int fd, long long *left, const char *name) {
    size_t want = kBlock;
    if (*left >= 0 && (long long)want > *left)
        want = (size_t)*left;
    if (want == 0)
        return 0;
    ssize_t n;
    do
        n = read(fd, block, want);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        fail("cannot read", name);
    if (*left >= 0)
        *left -= n;
    return (long)n;
}

static void writeAll(int fd, const char *bytes, size_t n, const char *name) {
    while (n > 0) {
        const ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            fail("cannot write", name);
        bytes += w;
        n -= (size_t)w;
    }
}

static void syncFolderOf(const char *path) {
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    if (!slash)
        snprintf(folder, sizeof folder, ".");
    else if (slash == folder)
        folder[1] = 0;
    else
        *slash = 0;
    const int fd = open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0 || fsync(fd) != 0)
        fail("cannot sync the folder", folder);
    close(fd);
}

/* The name written: NAME, or NAME.new when replacing. */
static const char *target(const char *name, int replace, char *buffer, size_t size) {
    if (!replace)
        return name;
    snprintf(buffer, size, "%s.new", name);
    return buffer;
}

static void finish(int fd, const char *written, const char *name, int replace) {
    if (fsync(fd) != 0)
        fail("cannot sync", written);
    if (close(fd) != 0)
        fail("cannot close", written);
    if (replace && rename(written, name) != 0)
        fail("cannot rename", written);
}

int main(int argc, char **argv) {
    int replace = 0;
    if (argc > 1 && strcmp(argv[1], "--replace") == 0) {
        replace = 1;
        ++argv;
        --argc;
    }
    if (argc != 4 && argc != 6) {
        fprintf(stderr, "usage: floor [--replace] INPUT BYTES OUT [TEXT OUT-TEXT]\n");
        return 2;
    }
    const char *input = argv[1], *bytes = argv[2], *out = argv[3];
    const char *text = argc == 6 ? argv[4] : NULL, *outText = argc == 6 ? argv[5] : NULL;
    const int copy = strcmp(bytes, "copy") == 0, statOnly = strcmp(bytes, "stat") == 0;

    int in = -1;
    long long left = -1;
    if (strcmp(input, "-") != 0)
        in = openInput(input, &left);

    char outName[4096];
    if (statOnly) {
        long n;
        while (in >= 0 && (n = readBlock(in, &left, input)) > 0) {
        }
        struct stat st;
        if (stat(out, &st) != 0)
            fail("cannot look up", out);
    } else {
        const char *written = target(out, replace, outName, sizeof outName);
        const int fd = open(written, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            fail("cannot create", written);
        if (copy) {
            long n;
            while ((n = readBlock(in, &left, input)) > 0)
                writeAll(fd, block, (size_t)n, written);
        } else {
            long n;
            while (in >= 0 && (n = readBlock(in, &left, input)) > 0) {
            }
            long long count = atoll(bytes);
            memset(block, 0, kBlock);
            while (count > 0) {
                const size_t piece = count < kBlock ? (size_t)count : kBlock;
                writeAll(fd, block, piece, written);
                count -= (long long)piece;
            }
        }
        finish(fd, written, out, replace);
    }
    if (in >= 0)
        close(in);

    if (text) {
        char textName[4096];
        const char *written = target(outText, replace, textName, sizeof textName);
        const int from = open(text, O_RDONLY);
        if (from < 0)
            fail("cannot open", text);
        const int fd = open(written, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            fail("cannot create", written);
        long long all = -1;
        long n;
        while ((n = readBlock(from, &all, text)) > 0)
            writeAll(fd, block, (size_t)n, written);
        close(from);
        finish(fd, written, outText, replace);
    }
    if (!statOnly)
        syncFolderOf(out);
    if (text && !statOnly) {
        /* The text's folder, when it is another. */
        const char *a = strrchr(out, '/'), *b = strrchr(outText, '/');
        const size_t la = a ? (size_t)(a - out) : 0, lb = b ? (size_t)(b - outText) : 0;
        if (la != lb || strncmp(out, outText, la) != 0)
            syncFolderOf(outText);
    }
    return 0;
}
