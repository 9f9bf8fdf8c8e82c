#pragma once

#include <unistd.h>

#include <utility>

namespace vantrel {

// Owns one open file descriptor (or none: any negative number) and closes it when it goes.
// Move-only: a move hands the descriptor on and leaves none behind, so no descriptor is ever
// closed twice. The close is not tried again after EINTR: Linux has freed the number by then,
// and another thread may already hold it anew.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            closeHeld();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { closeHeld(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it: whoever takes it closes it.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

private:
    void closeHeld() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int fd_ = -1;
};

} // namespace vantrel
