/*
 * Tests FileGate on a throwaway tree under the temp folder. The tree is a movie folder holding
 * a.txt and pics/"b c.txt", with secret.txt one level up. Reads that must succeed check both the
 * text and the normalized relative path. Refused reads must come back with an error and no bytes.
 */
#include "player/loading/file_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace lumigrab::player {
namespace {

namespace fs = std::filesystem;

// A movie's folder with a sub-folder, and a secret beside the folder that no load may reach.
class FileGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name give each test its own tree, and remove_all first clears
        // any tree left behind.
        root_ = fs::temp_directory_path() / ("lumigrab_gate_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "movie" / "pics");
        write(root_ / "movie" / "a.txt", "top");
        write(root_ / "movie" / "pics" / "b c.txt", "below");
        write(root_ / "secret.txt", "secret");
        folder_ = root_ / "movie";
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static std::string text(const GateFile& f) { return std::string(f.bytes.begin(), f.bytes.end()); }

    fs::path root_;
    fs::path folder_;
};

TEST_F(FileGateTest, ReadsRelativeNamesInsideTheFolder) {
    const FileGate gate(folder_);
    struct Case {
        const char* url;
        const char* base;
        const char* text;
        const char* relative;
    };
    // Each case gives url, base, expected text and expected relative path. They cover "%20" as a
    // space, a dropped query and fragment, "." and ".." folded inside the folder, and a base of
    // "pics".
    for (const Case& c : {Case{"a.txt", "", "top", "a.txt"}, Case{"./a.txt", "", "top", "a.txt"},
                          Case{"pics/b%20c.txt", "", "below", "pics/b c.txt"},
                          Case{"pics/./b c.txt?x=1#top", "", "below", "pics/b c.txt"},
                          Case{"pics/../a.txt", "", "top", "a.txt"}, Case{"b c.txt", "pics", "below", "pics/b c.txt"},
                          Case{"../a.txt", "pics", "top", "a.txt"}}) {
        const GateFile f = gate.read(c.url, c.base);
        ASSERT_TRUE(f.ok()) << c.url << ": " << f.error;
        EXPECT_EQ(text(f), c.text) << c.url;
        EXPECT_EQ(f.relative, c.relative) << c.url;
    }
    EXPECT_EQ(FileGate::folderOf("pics/b c.txt"), "pics");
    EXPECT_EQ(FileGate::folderOf("a.txt"), "");
}

TEST_F(FileGateTest, RefusesHostileNames) {
    // Both links sit inside the folder but point outside it, so names that look local must still
    // be refused.
    fs::create_symlink(root_ / "secret.txt", folder_ / "link.txt");
    fs::create_directory_symlink(root_, folder_ / "up");
    const FileGate gate(folder_);
    const std::string absolute = (root_ / "secret.txt").string();
    // Covers ".." in plain and percent-encoded form, absolute paths, schemes, backslashes, both
    // links, a folder, empty and "." names, an encoded NUL, broken escapes, a missing file and a
    // device.
    for (const std::string& url : std::vector<std::string>{
             "../secret.txt", "pics/../../secret.txt", "%2e%2e/secret.txt", "%2E%2E%2Fsecret.txt", absolute,
          "%2F" + absolute.substr(1), "file://" + absolute, "http://example.org/a.txt", "https:a.txt", "C:\\a.txt",
          "pics\\..\\..\\secret.txt", "link.txt", "up/secret.txt", "pics", ".", "", "a.txt%00.png",
          "a%2", "a%zz.txt", "missing.txt", "/dev/zero"}) {
        const GateFile f = gate.read(url);
        EXPECT_FALSE(f.ok()) << url;
        EXPECT_TRUE(f.bytes.empty()) << url;
    }
    EXPECT_FALSE(gate.read("../../secret.txt", "pics").ok());
}

TEST_F(FileGateTest, RefusesDevicesLargeFilesAndMoviesWithoutAFolder) {
    // A named pipe and a link to /dev/zero are not regular files. Resizing one byte past the limit
    // makes a sparse file, so no real data is written.
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder_ / "zero");
    fs::resize_file(folder_ / "a.txt", kMaxLoadedFileBytes + 1);  // sparse
    const FileGate gate(folder_);
    for (const char* url : {"pipe", "zero", "a.txt"}) {
        EXPECT_FALSE(gate.read(url).ok()) << url;
    }
    // A file of exactly kMaxLoadedFileBytes is read: the limit is inclusive.
    fs::resize_file(folder_ / "a.txt", kMaxLoadedFileBytes);
    EXPECT_TRUE(gate.read("a.txt").ok());
    // A gate with no folder, or with a folder that does not exist, refuses the read.
    EXPECT_FALSE(FileGate().read("a.txt").ok());
    EXPECT_FALSE(FileGate(folder_ / "missing").read("a.txt").ok());
}

}  // namespace
}  // namespace lumigrab::player
