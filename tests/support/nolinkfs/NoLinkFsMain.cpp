// A FUSE file system for tests: a folder of the real disk seen through a mount that, like
// SMB/CIFS and many FUSE mounts, knows neither a rename that refuses an existing name nor
// hard links. Everything else passes through.
//
//   nolink_fs BACKING_FOLDER MOUNT_POINT [LINK_ERRNO]
//
// Runs in the foreground until it gets SIGTERM or SIGINT, then unmounts. A rename with flags
// fails with EINVAL (as the kernel's own file systems without it answer); a hard link fails
// with LINK_ERRNO (a number; EPERM when absent).
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Set once in main() before the mount starts and only read by the callbacks. It is absolute, so it
// holds whatever the working directory is.
std::string backing;
int linkError = EPERM;

// FUSE gives paths from the mount's root with a leading slash, so joining needs no separator:
// "/tmp/b" and "/x/y" give "/tmp/b/x/y".
std::string real(const char* path)
{
    return backing + path;
}

// Turns the -1 of a system call into the negative errno FUSE expects. The call has to be made in
// the argument itself, so that nothing else can change errno before it is read.
int result(int status)
{
    return status < 0 ? -errno : 0;
}

void* fs_init(fuse_conn_info*, fuse_config* config)
{
    // The kernel asks again every time: a name renamed or removed shows at once.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    // Inode numbers come from the backing folder's own st_ino rather than being made up by the
    // library.
    config->use_ino = 1;
    return nullptr;
}

int fs_getattr(const char* path, struct stat* info, fuse_file_info* file)
{
    // An open file is asked through its descriptor, which still answers when its name has changed
    // or gone.
    if (file)
        return result(::fstat(static_cast<int>(file->fh), info));
    // lstat, not stat: a symbolic link has to show as a link, or the kernel would not ask
    // fs_readlink for its target.
    return result(::lstat(real(path).c_str(), info));
}

// Gives the whole folder in one pass. Passing 0 as each entry's offset tells FUSE so, which is why
// the offset parameter can be ignored.
int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    DIR* dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    while (dirent* entry = ::readdir(dir)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        // The d_type values are the file type bits of st_mode shifted down by 12: DT_DIR is 4, and
        // 4 << 12 is 040000, S_IFDIR. An unknown type stays 0.
        info.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &info, 0, fuse_fill_dir_flags{}) != 0)
            break;
    }
    ::closedir(dir);
    return 0;
}

int fs_open(const char* path, fuse_file_info* file)
{
    const int fd = ::open(real(path).c_str(), file->flags);
    if (fd < 0)
        return -errno;
    // The descriptor travels in fh to each later call on this open file, until fs_release closes
    // it.
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* file)
{
    const int fd = ::open(real(path).c_str(), file->flags, mode);
    if (fd < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    // pread takes the offset with the call, so the descriptor's own position plays no part. Fewer
    // bytes than asked, or 0, mean the end of the file.
    const ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int fs_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    const ssize_t put = ::pwrite(static_cast<int>(file->fh), buffer, size, offset);
    return put < 0 ? -errno : static_cast<int>(put);
}

int fs_release(const char*, fuse_file_info* file)
{
    ::close(static_cast<int>(file->fh));
    return 0;
}

int fs_fsync(const char*, int, fuse_file_info* file)
{
    return result(::fsync(static_cast<int>(file->fh)));
}

int fs_unlink(const char* path)
{
    return result(::unlink(real(path).c_str()));
}

// Any flag, such as the one that refuses an existing target, is turned down before the disk is
// touched. Without flags an existing target is replaced, as rename does.
int fs_rename(const char* from, const char* to, unsigned int flags)
{
    if (flags != 0)
        return -EINVAL;
    return result(::rename(real(from).c_str(), real(to).c_str()));
}

// Neither path is looked at. linkError is a positive errno, negated here as FUSE wants it.
int fs_link(const char*, const char*)
{
    return -linkError;
}

int fs_symlink(const char* target, const char* path)
{
    // The target is stored as given, without the backing folder in front, so fs_readlink gives
    // back the same text.
    return result(::symlink(target, real(path).c_str()));
}

int fs_readlink(const char* path, char* buffer, size_t size)
{
    // readlink writes no terminator, and FUSE expects one, so a byte is kept free for it: with a
    // size of 5, "abcdef" comes back as "abcd".
    const ssize_t length = ::readlink(real(path).c_str(), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

int fs_mkdir(const char* path, mode_t mode)
{
    return result(::mkdir(real(path).c_str(), mode));
}

int fs_rmdir(const char* path)
{
    return result(::rmdir(real(path).c_str()));
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info* file)
{
    if (file)
        return result(::fchmod(static_cast<int>(file->fh), mode));
    return result(::chmod(real(path).c_str(), mode));
}

int fs_truncate(const char* path, off_t size, fuse_file_info* file)
{
    if (file)
        return result(::ftruncate(static_cast<int>(file->fh), size));
    return result(::truncate(real(path).c_str(), size));
}

int fs_utimens(const char* path, const timespec times[2], fuse_file_info* file)
{
    if (file)
        return result(::futimens(static_cast<int>(file->fh), times));
    // The times of a link itself are set, not those of its target, in line with the lstat in
    // fs_getattr.
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int fs_statfs(const char* path, struct statvfs* info)
{
    return result(::statvfs(real(path).c_str(), info));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BACKING_FOLDER MOUNT_POINT [LINK_ERRNO]\n", argv[0]);
        return 2;
    }
    char resolved[PATH_MAX];
    // Resolved before the mount, so a missing backing folder ends the program here with its reason
    // printed.
    if (!::realpath(argv[1], resolved)) {
        std::perror(argv[1]);
        return 2;
    }
    backing = resolved;
    if (argc > 3)
        linkError = std::atoi(argv[3]);

    // Value-initialised, so operations not set below stay null and FUSE treats them as not
    // provided.
    fuse_operations operations{};
    operations.init = fs_init;
    operations.getattr = fs_getattr;
    operations.readdir = fs_readdir;
    operations.open = fs_open;
    operations.create = fs_create;
    operations.read = fs_read;
    operations.write = fs_write;
    operations.release = fs_release;
    operations.fsync = fs_fsync;
    operations.unlink = fs_unlink;
    operations.rename = fs_rename;
    operations.link = fs_link;
    operations.symlink = fs_symlink;
    operations.readlink = fs_readlink;
    operations.mkdir = fs_mkdir;
    operations.rmdir = fs_rmdir;
    operations.chmod = fs_chmod;
    operations.truncate = fs_truncate;
    operations.utimens = fs_utimens;
    operations.statfs = fs_statfs;

    // Foreground, one thread, the mount point as given.
    char* fuseArgs[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), argv[2]};
    // Blocks while the mount is up; its result becomes the exit status. The count of 4 has to
    // match fuseArgs.
    return fuse_main(4, fuseArgs, &operations, nullptr);
}
