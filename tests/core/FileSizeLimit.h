#pragma once

// Writes past a size as on a full disk, for root too (POSIX only).

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace kelvane::test {

// The file size limit of the process for one scope: writes past it fail with
// EFBIG as on a full disk, for root too. SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (bytes == 0) return;
        active_ = true;
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        if (!active_) return;
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    bool active_ = false;
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

}  // namespace kelvane::test
