// write_failure_test.cpp — the box of a file that was not written, on the headless desktop and the
// virtual kernel: our reasons in French, a named one by its beginning, the system's as the system
// gives them where it has no French, what is not a reason of ours as it is.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "surface/write_failure.h"
#include "tests/display/desktop_fixture.h"

using namespace platform;

namespace {

using WriteFailureTest = DesktopTest;

TEST_F(WriteFailureTest, TheBoxGivesTheReasonInFrench) {
    struct Case {
        const char* which;
        std::string reason;  // a copy: strerror's text may live in a buffer that its next call reuses
        std::string shown;   // after "Impossible d'écrire a.bmp et a.txt :\n"
        DWORD systemError = 0;
    };
    const Case cases[] = {
        {"a.txt", "a folder has that name", "a.txt : un dossier porte ce nom"},
        {"a.bmp", "the current folder no longer exists", "a.bmp : le dossier courant n'existe plus"},
        {"a.txt", "the same file as /tmp/a.bmp", "a.txt : le m\xEAme fichier que /tmp/a.bmp"},
        {"a.bmp", "no memory for a row", "a.bmp : pas assez de m\xE9moire pour une ligne"},
        {nullptr, "too long with its extension", "trop long avec son extension"},
        // A reason that only begins as one of ours is not ours.
        {nullptr, "a folder has that name, and more", "a folder has that name, and more"},
        {nullptr, "the file is read-only", "le fichier est en lecture seule"},
        // The virtual kernel has the C library's English texts and no French ones.
        {"a.bmp", std::strerror(ENOSPC), std::string("a.bmp : ") + std::strerror(ENOSPC), ENOSPC},
    };
    for (const Case& c : cases) {
        const std::size_t before = HeadlessCallCount(HEADLESS_MESSAGE_BOX);
        ShowWriteFailure("a.bmp et a.txt", c.which, c.reason.c_str(), c.systemError);
        const std::vector<HeadlessCall> boxes = HeadlessCallsOf(HEADLESS_MESSAGE_BOX);
        ASSERT_EQ(boxes.size(), before + 1) << c.reason;
        EXPECT_EQ(boxes.back().caption, "Raridize - Erreur");
        EXPECT_EQ(boxes.back().text, std::string("Impossible d'\xE9"
                                                 "crire a.bmp et a.txt :\n") +
                                         c.shown)
            << c.reason;
    }
}

}  // namespace
