#pragma once

// Files the hint tests make in the current folder, where a relative path is read from.

#include "selmo_names.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

// A file in the current folder for the length of a test, named for this process.
class FileHere {
  public:
    explicit FileHere(const std::string& suffix, const std::string& content = "{}")
        : m_name("hint-probe-" + std::to_string(::getpid()) + suffix) {
        std::FILE* file = std::fopen(m_name.c_str(), "w");
        EXPECT_NE(nullptr, file) << m_name;
        if (file != nullptr) {
            std::fputs(content.c_str(), file);
            std::fclose(file);
        }
    }
    ~FileHere() { std::remove(m_name.c_str()); }
    FileHere(const FileHere&) = delete;
    FileHere& operator=(const FileHere&) = delete;

    const std::string& name() const { return m_name; }
    // Where it is, as a person would type it from anywhere.
    std::string absolute() const { return (std::filesystem::current_path() / m_name).string(); }

  private:
    std::string m_name;
};
