#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

// A small file system of its own (a tmpfs of a given size) mounted on a folder
// for the life of the object, so that a test can fill a drive as a full card or
// stick is filled. Mounting needs root: without it Mounted() is false and the
// test skips. The folder must exist; what the test leaves on the drive goes
// with it when it is unmounted.
class TSmallDrive {
public:
    TSmallDrive(std::string folder, size_t bytes) : folder_(std::move(folder)) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TSmallDrive() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    TSmallDrive(const TSmallDrive&) = delete;
    TSmallDrive& operator=(const TSmallDrive&) = delete;

    bool Mounted() const { return mounted_; }

    // Fills the drive with one file until no more than `leftBytes` (rounded
    // down to whole pages) are free.
    void Fill(size_t leftBytes = 0) {
        const std::string filler = Filler();
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::vector<char> block(kPage, 'f');
        off_t size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n <= 0)
                break;
            size += n;
        }
        const off_t keep = size - static_cast<off_t>(leftBytes / kPage * kPage);
        if (::ftruncate(fd, keep < 0 ? 0 : keep) != 0)
            errno = 0;
        ::close(fd);
    }
    // Gives the space of Fill back.
    void Unfill() const { ::unlink(Filler().c_str()); }

private:
    static constexpr size_t kPage = 4096;
    std::string Filler() const { return folder_ + "/.filler"; }

    std::string folder_;
    bool mounted_ = false;
};
