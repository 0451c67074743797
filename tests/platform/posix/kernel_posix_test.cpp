// kernel_posix_test.cpp — the POSIX kernel's texts of system errors: in the user's language, and
// in French in the program's code page where the system has a French locale, which the test makes
// with localedef in a folder of its own (LOCPATH); none there, no French text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;

std::string Text(DWORD error, DWORD language) {
    char text[256] = "untouched";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        language, text, sizeof text, nullptr);
    return length == 0 ? "" : std::string(text, length);
}

TEST(KernelPosix, SystemErrorsInFrenchWhereTheSystemHasFrench) {
    const DWORD french = MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH);
    EXPECT_EQ(Text(ENOSPC, 0), std::strerror(ENOSPC));

    const fs::path folder = fs::temp_directory_path() / ("kernel_posix_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "none");
    ::setenv("LOCPATH", (folder / "none").c_str(), 1);
    EXPECT_EQ(Text(ENOSPC, french), "") << "no French locale, no French text";
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);

    const std::string make = "localedef -i fr_FR -f UTF-8 " + (folder / "fr_FR.UTF-8").string() + " 2>/dev/null";
    if (std::system(make.c_str()) != 0 || !fs::exists("/usr/share/locale/fr/LC_MESSAGES/libc.mo")) {
        ::unsetenv("LOCPATH");
        fs::remove_all(folder);
        GTEST_SKIP() << "no localedef or no French catalogue of the C library (Debian's locales)";
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    // The C library's French, with its accents in Windows-1252.
    EXPECT_EQ(Text(ENOSPC, french), "Aucun espace disponible sur le p\xE9riph\xE9rique");
    EXPECT_EQ(Text(ENOENT, french), "Aucun fichier ou dossier de ce type");
    EXPECT_EQ(Text(ENOSPC, 0), std::strerror(ENOSPC)) << "the user's language is unchanged";
    ::unsetenv("LOCPATH");
    fs::remove_all(folder);
}

}  // namespace
