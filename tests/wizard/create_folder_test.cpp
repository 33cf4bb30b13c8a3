// Creating the destination folder with its missing parents.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/app_fixture.h"
#include "tests/support/scratch.h"

namespace {

class CreateFolder : public AppFixture {};

TEST_F(CreateFolder, Table) {
    ASSERT_NE(startApp(), nullptr);
    ASSERT_TRUE(scratch::writeText(folder.inDriveC("file"), "x"));
    ASSERT_TRUE(scratch::makeFolders(folder.inDriveC("there")));
    struct Case {
        const char* path;
        bool result;
        const char* hostFolderAfter;  // below drive C:, or nullptr
    };
    const Case cases[] = {
        {"c:\\there", true, "there"},
        {"C:/there", true, "there"},            // an existing folder, whatever its form
        {"c:\\new", true, "new"},
        {"c:\\one\\two\\three", true, "one/two/three"},
        {"c:\\a\\b\\", true, "a/b"},            // a trailing backslash
        {"c:\\file", false, nullptr},           // an existing file
        {"c:\\file\\sub", false, nullptr},
        {"plain", false, nullptr},              // not in drive-letter form
        {"\\\\server\\share", false, nullptr},
        {"c:", true, nullptr},                 // the drive itself exists
        {"c:relative", false, nullptr},
        {"q:\\nodrive", false, nullptr},        // a drive that does not exist
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app->createFolderPath(c.path), c.result) << c.path;
        if (c.hostFolderAfter) {
            EXPECT_TRUE(scratch::isFolder(folder.inDriveC(c.hostFolderAfter))) << c.path;
        }
    }
    EXPECT_FALSE(scratch::exists(folder.inWork("plain")));
}

TEST_F(CreateFolder, PathsThatDoNotFitTwoHundredBytesAreRefused) {
    ASSERT_NE(startApp(), nullptr);
    std::string path = "c:\\";
    path += std::string(196, 'd');  // 199 characters: fits
    EXPECT_TRUE(app->createFolderPath(path.c_str()));
    path += "e";  // 200: does not
    EXPECT_FALSE(app->createFolderPath(path.c_str()));
    EXPECT_FALSE(scratch::exists(folder.inDriveC(std::string(196, 'd') + "e")));
}

}  // namespace
