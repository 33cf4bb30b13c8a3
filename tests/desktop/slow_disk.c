// A slow disk for the desktop tests, as a USB stick that writes about 2 MB/s:
// a FUSE file system passing everything through to a backing folder, whose
// writes reach the backing folder at no more than RATE bytes a second.
//
//   fvslowdisk BACKING MOUNTPOINT RATE
//
// The kernel's page cache is not used for writing (FUSE's default, without
// writeback_cache), so every write() of a program waits until its bytes are
// "on the disk", and the disk is one queue: writes from all threads and
// files share the rate. fsync and fdatasync wait until everything queued
// before them is written, as a disk's flush does. Reads and the rest are not
// slowed. Runs in the foreground; SIGTERM unmounts and ends it.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static int backing = -1;  // the backing folder
static double bytesPerSecond = 2e6;
static pthread_mutex_t queueLock = PTHREAD_MUTEX_INITIALIZER;
static double queueFreeAt = 0;  // when the disk has written all queued so far

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void sleepUntil(double when) {
    struct timespec t;
    t.tv_sec = (time_t)when;
    t.tv_nsec = (long)((when - (double)t.tv_sec) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR) {
    }
}

// Queues `bytes` behind everything queued before and waits until they are
// written; 0 bytes waits for the queue alone.
static void throughDisk(size_t bytes) {
    pthread_mutex_lock(&queueLock);
    const double start = queueFreeAt > now() ? queueFreeAt : now();
    queueFreeAt = start + (double)bytes / bytesPerSecond;
    const double done = queueFreeAt;
    pthread_mutex_unlock(&queueLock);
    sleepUntil(done);
}

// "/a/b" below the backing folder: "a/b" ("." for the root).
static const char* relative(const char* path) {
    while (*path == '/') ++path;
    return *path ? path : ".";
}

static int result(int returned) { return returned < 0 ? -errno : 0; }

static void* slowInit(struct fuse_conn_info* connection, struct fuse_config* config) {
    (void)connection;
    config->use_ino = 1;
    // Attributes asked anew: a file's size is what the backing folder says.
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    return NULL;
}

static int slowGetattr(const char* path, struct stat* info, struct fuse_file_info* file) {
    if (file) return result(fstat((int)file->fh, info));
    return result(fstatat(backing, relative(path), info, AT_SYMLINK_NOFOLLOW));
}

static int slowAccess(const char* path, int mask) { return result(faccessat(backing, relative(path), mask, 0)); }

static int slowReadlink(const char* path, char* buffer, size_t size) {
    const ssize_t length = readlinkat(backing, relative(path), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

static int slowReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                       struct fuse_file_info* file, enum fuse_readdir_flags flags) {
    (void)offset, (void)file, (void)flags;
    const int fd = openat(backing, relative(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* folder = fdopendir(fd);
    if (!folder) {
        close(fd);
        return -errno;
    }
    struct dirent* entry;
    while ((entry = readdir(folder)) != NULL) {
        struct stat info;
        memset(&info, 0, sizeof info);
        info.st_ino = entry->d_ino;
        info.st_mode = (mode_t)entry->d_type << 12;
        if (fill(buffer, entry->d_name, &info, 0, 0)) break;
    }
    closedir(folder);
    return 0;
}

static int slowMkdir(const char* path, mode_t mode) { return result(mkdirat(backing, relative(path), mode)); }
static int slowUnlink(const char* path) { return result(unlinkat(backing, relative(path), 0)); }
static int slowRmdir(const char* path) { return result(unlinkat(backing, relative(path), AT_REMOVEDIR)); }

static int slowSymlink(const char* target, const char* path) {
    return result(symlinkat(target, backing, relative(path)));
}

static int slowRename(const char* from, const char* to, unsigned int flags) {
    return result(renameat2(backing, relative(from), backing, relative(to), flags));
}

static int slowLink(const char* from, const char* to) {
    return result(linkat(backing, relative(from), backing, relative(to), 0));
}

static int slowChmod(const char* path, mode_t mode, struct fuse_file_info* file) {
    if (file) return result(fchmod((int)file->fh, mode));
    return result(fchmodat(backing, relative(path), mode, 0));
}

static int slowChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* file) {
    if (file) return result(fchown((int)file->fh, uid, gid));
    return result(fchownat(backing, relative(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int slowTruncate(const char* path, off_t size, struct fuse_file_info* file) {
    if (file) return result(ftruncate((int)file->fh, size));
    const int fd = openat(backing, relative(path), O_WRONLY);
    if (fd < 0) return -errno;
    const int done = result(ftruncate(fd, size));
    close(fd);
    return done;
}

static int slowUtimens(const char* path, const struct timespec times[2], struct fuse_file_info* file) {
    if (file) return result(futimens((int)file->fh, times));
    return result(utimensat(backing, relative(path), times, AT_SYMLINK_NOFOLLOW));
}

static int slowCreate(const char* path, mode_t mode, struct fuse_file_info* file) {
    const int fd = openat(backing, relative(path), (file->flags & ~O_DIRECT) | O_CREAT, mode);
    if (fd < 0) return -errno;
    file->fh = (uint64_t)fd;
    return 0;
}

static int slowOpen(const char* path, struct fuse_file_info* file) {
    const int fd = openat(backing, relative(path), file->flags & ~(O_DIRECT | O_CREAT | O_EXCL));
    if (fd < 0) return -errno;
    file->fh = (uint64_t)fd;
    return 0;
}

static int slowRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* file) {
    (void)path;
    const ssize_t got = pread((int)file->fh, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int slowWrite(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* file) {
    (void)path;
    throughDisk(size);
    const ssize_t written = pwrite((int)file->fh, buffer, size, offset);
    return written < 0 ? -errno : (int)written;
}

static int slowStatfs(const char* path, struct statvfs* info) {
    (void)path;
    return result(fstatvfs(backing, info));
}

static int slowFlush(const char* path, struct fuse_file_info* file) {
    (void)path, (void)file;
    return 0;
}

static int slowRelease(const char* path, struct fuse_file_info* file) {
    (void)path;
    close((int)file->fh);
    return 0;
}

static int slowFsync(const char* path, int dataOnly, struct fuse_file_info* file) {
    (void)path;
    throughDisk(0);
    return result(dataOnly ? fdatasync((int)file->fh) : fsync((int)file->fh));
}

static int slowFsyncdir(const char* path, int dataOnly, struct fuse_file_info* file) {
    (void)dataOnly, (void)file;
    throughDisk(0);
    const int fd = openat(backing, relative(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    const int done = result(fsync(fd));
    close(fd);
    return done;
}

static int slowFallocate(const char* path, int mode, off_t offset, off_t length, struct fuse_file_info* file) {
    (void)path;
    return result(fallocate((int)file->fh, mode, offset, length));
}

static const struct fuse_operations operations = {
    .init = slowInit,
    .getattr = slowGetattr,
    .access = slowAccess,
    .readlink = slowReadlink,
    .readdir = slowReaddir,
    .mkdir = slowMkdir,
    .unlink = slowUnlink,
    .rmdir = slowRmdir,
    .symlink = slowSymlink,
    .rename = slowRename,
    .link = slowLink,
    .chmod = slowChmod,
    .chown = slowChown,
    .truncate = slowTruncate,
    .utimens = slowUtimens,
    .create = slowCreate,
    .open = slowOpen,
    .read = slowRead,
    .write = slowWrite,
    .statfs = slowStatfs,
    .flush = slowFlush,
    .release = slowRelease,
    .fsync = slowFsync,
    .fsyncdir = slowFsyncdir,
    .fallocate = slowFallocate,
};

int main(int argc, char** argv) {
    if (argc != 4 || atof(argv[3]) <= 0) {
        fprintf(stderr, "usage: fvslowdisk BACKING MOUNTPOINT RATE\n");
        return 2;
    }
    backing = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing < 0) {
        perror(argv[1]);
        return 1;
    }
    bytesPerSecond = atof(argv[3]);
    umask(0);
    char* fuseArguments[] = {argv[0], argv[2], "-f", "-o", "fsname=fvslowdisk,subtype=fvslowdisk", NULL};
    return fuse_main(5, fuseArguments, &operations, NULL);
}
