/* The floor for a patch: the system calls a safe replace of the file needs, and no more. It reads
   the file, writes the patched copy as a new file in the same folder with the old one's
   permissions, flushes it, renames it over the old one and flushes the folder, so that the
   folder holds the old file or the new one whatever happens.
   Usage: safe_replace FILE FIELD: FIELD's 8 bytes go at byte 40 of FILE. */
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FieldOffset = 40, FieldLength = 8, Largest = 4096 };

static int Fail(const char* file, const char* step) {
    fprintf(stderr, "safe_replace: %s: cannot %s: %s\n", file, step, strerror(errno));
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3 || strlen(argv[2]) != FieldLength) {
        fprintf(stderr, "usage: safe_replace FILE FIELD (8 bytes)\n");
        return 2;
    }
    const char* file = argv[1];
    char copy[4096];
    char temp[4096 + 32];
    snprintf(copy, sizeof copy, "%s", file);
    const char* folder = dirname(copy);
    snprintf(temp, sizeof temp, "%s/.tkx-floor.tmp", folder);

    char record[Largest];
    struct stat status;
    const int in = open(file, O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(file, "open");
    if (fstat(in, &status) != 0) return Fail(file, "stat");
    if (status.st_size < FieldOffset + FieldLength || status.st_size > Largest) {
        fprintf(stderr, "safe_replace: %s: not a record\n", file);
        return 1;
    }
    const ssize_t length = read(in, record, (size_t)status.st_size);
    if (length != status.st_size) return Fail(file, "read");
    close(in);
    memcpy(record + FieldOffset, argv[2], FieldLength);

    const int out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (out < 0) return Fail(temp, "create");
    if (write(out, record, (size_t)length) != length) return Fail(temp, "write");
    if (fsync(out) != 0) return Fail(temp, "flush");
    if (close(out) != 0) return Fail(temp, "close");
    if (rename(temp, file) != 0) return Fail(file, "rename over");
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Fail(folder, "open");
    if (fsync(dir) != 0) return Fail(folder, "flush");
    close(dir);
    return 0;
}
