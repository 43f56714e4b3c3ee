#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "platform/os_error.h"

namespace vantrel::platform {
namespace {

std::string temporary_name() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char name[40];
    std::snprintf(name, sizeof name, ".vantrel-%016llx.tmp", static_cast<unsigned long long>(generator()));
    return name;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    // Closes now, so that a failed close (a write the kernel could not finish) is seen.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error_from_os(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

std::expected<void, IoError> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                                  FileAccess access) {
    const bool owner_only = access == FileAccess::OwnerOnly;
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::filesystem::path temporary;
    int fd = -1;
    // The temporary name's length does not depend on the target's, so any name the folder can
    // take still fits; a clash with another writer's name is simply tried again.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder / temporary_name();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return std::unexpected(io_error_from_os(errno));
    }
    if (fd < 0) return std::unexpected(io_error_from_os(EEXIST));
    Descriptor file(fd);
    const auto discard = [&](int code) {
        ::unlink(temporary.c_str());
        return std::unexpected(io_error_from_os(code));
    };
    // The mode given to open passes through the umask.
    if (owner_only && ::fchmod(file.get(), 0600) != 0) return discard(errno);
    if (auto written = write_all(file.get(), bytes); !written) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (::fsync(file.get()) != 0) return discard(errno);
    if (file.close() != 0) return discard(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(errno);
    // The rename itself reaches the disk with the folder's own entry list.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace vantrel::platform
