/*
 * Gives a test a real file holding given bytes: the constructor makes a unique file from a mkstemp
 * pattern under the test temporary folder and writes the whole content in one write, and the
 * destructor unlinks it.
 */
#pragma once

#include "selmo_names.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace verb_checks {

// A file with the given content, removed when the test ends.
class TempFile {
  public:
    explicit TempFile(const std::string& content) {
        std::string pattern = testing::TempDir() + "selmo-verbs-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        m_path = pattern;
        if (fd >= 0) {
            const ssize_t put = ::write(fd, content.data(), content.size());
            EXPECT_EQ(static_cast<ssize_t>(content.size()), put);
            ::close(fd);
        }
    }
    ~TempFile() { ::unlink(m_path.c_str()); }
    // Not copyable, so one object alone unlinks the path.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

} // namespace verb_checks
