/*
 * Exercises OutputFile and writeWholeFile in a fresh temporary folder per test: replacement keeps
 * mode and owner, uncommitted files vanish, targets that are not writable regular files are
 * refused with messages naming path and cause, links are followed or replaced according to Naming,
 * and errors carry their errno. Work that needs a file size limit or sudden death runs in forked
 * children, so only the child is hit while the parent inspects the folder.
 */
#include "fileio/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lumigrab::fileio {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so the folder name is read back from the same string.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "fileio-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // Owner permissions are given back first because a test may leave the folder at 0500, which
    // would stop remove_all; errors are ignored.
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    static void put(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string contentOf(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
    // lstat, so a link reports its own mode and is not followed.
    static mode_t modeOf(const fs::path& path)
    {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    // What the folder holds, hidden names included.
    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
};

// The 0600 mode survives, and the listing shows that no hidden name was left beside the file.
TEST_F(OutputFileTest, ReplacesAWholeFileKeepingItsModeAndLeavesNothingBeside)
{
    const fs::path image = dir_ / "private.png";
    put(image, "old");
    ::chmod(image.c_str(), 0600);
    writeWholeFile(image, bytes("new picture"), Naming::ChosenByProgram);
    EXPECT_EQ(contentOf(image), "new picture");
    EXPECT_EQ(modeOf(image), 0600u);
    EXPECT_EQ(entries(), std::set<std::string>{"private.png"});
}

TEST_F(OutputFileTest, ANewFileGetsTheModeTheUmaskAllows)
{
    // With umask 027 the 0666 the writer asks for becomes 0640; no file existed, so no mode was
    // copied.
    const mode_t mask = ::umask(027);
    writeWholeFile(dir_ / "fresh.bmp", bytes("x"), Naming::NamedByUser);
    ::umask(mask);
    EXPECT_EQ(modeOf(dir_ / "fresh.bmp"), 0640u);
}

TEST_F(OutputFileTest, WithoutCommitTheOldFileStaysAndNothingIsLeft)
{
    const fs::path image = dir_ / "a.png";
    put(image, "old");
    {
        // Written but never committed, so the destructor drops the new file.
        OutputFile file(image, Naming::ChosenByProgram);
        file.write(bytes("half"));
    }
    EXPECT_EQ(contentOf(image), "old");
    EXPECT_EQ(entries(), std::set<std::string>{"a.png"});
}

TEST_F(OutputFileTest, RefusesWhatIsNoRegularWritableFileAndLeavesItAsItWas)
{
    const fs::path readOnly = dir_ / "kept.png";
    put(readOnly, "old");
    ::chmod(readOnly.c_str(), 0444);
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    struct Case {
        fs::path target;
        std::string words;
    };
    for (const Case& c : {Case{readOnly, "read-only"}, Case{fifo, "a FIFO"}, Case{dir_ / "folder", "a folder"},
                          Case{"/dev/null", "a device"}}) {
        // Every target is tried under both namings; the message must name both the path and the
        // cause, such as "read-only" or "a FIFO".
        for (const Naming naming : {Naming::ChosenByProgram, Naming::NamedByUser}) {
            try {
                writeWholeFile(c.target, bytes("new"), naming);
                ADD_FAILURE() << c.target << " was written";
            } catch (const WriteError& e) {
                EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.target.string()), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_EQ(contentOf(readOnly), "old");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(), (std::set<std::string>{"folder", "kept.png", "pipe"}));
}

TEST_F(OutputFileTest, AUserNamedLinkIsFollowedAndItsTargetReplacedInItsOwnFolder)
{
    fs::create_directory(dir_ / "elsewhere");
    const fs::path real = dir_ / "elsewhere" / "real.png";
    put(real, "old");
    ::chmod(real.c_str(), 0604);
    // chain.png leads to link.png, which leads to elsewhere/real.png; the real file is replaced in
    // its own folder, its 0604 mode is kept, and both links stay links.
    fs::create_symlink("elsewhere/real.png", dir_ / "link.png");
    fs::create_symlink("link.png", dir_ / "chain.png");
    EXPECT_EQ(OutputFile(dir_ / "chain.png", Naming::NamedByUser).finalPath(), dir_ / "elsewhere" / "real.png");
    writeWholeFile(dir_ / "chain.png", bytes("new"), Naming::NamedByUser);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "chain.png"));
    EXPECT_EQ(contentOf(real), "new");
    EXPECT_EQ(modeOf(real), 0604u);

    // A dangling link names the file to make.
    fs::create_symlink("elsewhere/made.png", dir_ / "dangling.png");
    writeWholeFile(dir_ / "dangling.png", bytes("made"), Naming::NamedByUser);
    EXPECT_EQ(contentOf(dir_ / "elsewhere" / "made.png"), "made");

    // A link to itself is followed 40 times and then fails with ELOOP.
    fs::create_symlink("loop.png", dir_ / "loop.png");
    EXPECT_THROW(writeWholeFile(dir_ / "loop.png", bytes("x"), Naming::NamedByUser), WriteError);
}

TEST_F(OutputFileTest, AProgramChosenNameNeverWritesThroughALink)
{
    const fs::path notes = dir_ / "notes.txt";
    put(notes, "the user's notes");
    fs::create_symlink(notes, dir_ / "Exlog.txt");
    // The link is replaced by a regular file; the file it pointed to is left alone.
    writeWholeFile(dir_ / "Exlog.txt", bytes("clip_SOUND1.WAV\r\n"), Naming::ChosenByProgram);
    EXPECT_EQ(contentOf(notes), "the user's notes");
    EXPECT_FALSE(fs::is_symlink(dir_ / "Exlog.txt"));
    EXPECT_EQ(contentOf(dir_ / "Exlog.txt"), "clip_SOUND1.WAV\r\n");
}

TEST_F(OutputFileTest, ErrorsNameTheirCause)
{
    try {
        // The missing folder passes the lstat check as a new file and then fails when the file is
        // opened beside it, with ENOENT.
        writeWholeFile(dir_ / "missing" / "a.png", bytes("x"), Naming::ChosenByProgram);
        ADD_FAILURE();
    } catch (const WriteError& e) {
        EXPECT_EQ(e.error(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    }
    // Root ignores a folder's missing write bit, so the EACCES case only runs for other users.
    if (::geteuid() != 0) {
        ::chmod(dir_.c_str(), 0500);
        try {
            writeWholeFile(dir_ / "a.png", bytes("x"), Naming::ChosenByProgram);
            ADD_FAILURE();
        } catch (const WriteError& e) {
            EXPECT_EQ(e.error(), EACCES);
            EXPECT_NE(std::string(e.what()).find("no permission"), std::string::npos) << e.what();
        }
        ::chmod(dir_.c_str(), 0700);
    }
    // Both full-disk codes map to the same words.
    for (const int error : {ENOSPC, EDQUOT}) EXPECT_EQ(describeError(error, dir_), "the disk is full");
    EXPECT_EQ(describeError(EROFS, dir_), "the file system is read-only");
}

// Runs `body` in a child process and gives its exit status: limits and signals stay there.
template <class Body>
int inChild(Body body)
{
    const pid_t pid = ::fork();
    // _exit leaves the child without running the parent's exit handlers; the body's return value
    // is the exit status.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal reports 100 plus the signal number, apart from the small codes
    // the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(OutputFileTest, AFullDiskLeavesTheOldFileWholeAndNamesTheCause)
{
    const fs::path image = dir_ / "frame.png";
    put(image, "old");
    const int status = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // A limit of 4096 bytes; with SIGXFSZ ignored, writing past it fails with EFBIG instead of
        // killing the child.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            writeWholeFile(image, std::vector<std::uint8_t>(100000, 7), Naming::ChosenByProgram);
            return 1;
        } catch (const WriteError& e) {
            // The message must come from describeError's EFBIG text.
            if (e.error() != EFBIG || std::string(e.what()).find("limit") == std::string::npos) return 2;
        }
        // A line appended to a log is there whole or not at all.
        OutputFile log(dir_ / "Exlog.txt", Naming::ChosenByProgram, Flush::No);
        log.write(bytes("a.BMP\r\n"));
        log.commit();
        try {
            // 7 bytes committed plus 5000 exceed the limit; the part that did get written is cut
            // off again, leaving 7 bytes.
            log.append(std::vector<std::uint8_t>(5000, 'x'));
            return 3;
        } catch (const WriteError&) {
        }
        // 14 bytes in all fit, so this one succeeds.
        log.append(bytes("b.BMP\r\n"));
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contentOf(image), "old");
    EXPECT_EQ(contentOf(dir_ / "Exlog.txt"), "a.BMP\r\nb.BMP\r\n");
    // The failed 100000-byte file left no hidden name behind.
    EXPECT_EQ(entries(), (std::set<std::string>{"Exlog.txt", "frame.png"}));
}

// Repeats the check openBeside makes, to know which way the writer named its files.
bool unnamedFilesWork(const fs::path& dir)
{
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return ::access("/proc/self/fd", F_OK) == 0;
}

// A file whose every byte is the same: whole when it has the full size.
bool whole(const std::string& content, std::size_t size)
{
    // The size check comes first, so an empty file never reaches content[0].
    return content.size() == size && content.find_first_not_of(content[0]) == std::string::npos;
}

TEST_F(OutputFileTest, AKilledWriterLeavesTheOldFileOrTheNewOneWhole)
{
    constexpr std::size_t size = 1 << 20;
    const fs::path image = dir_ / "frame.png";
    put(image, std::string(size, 'a'));
    // Fixed seed, so the kill times are the same on every run.
    std::mt19937 random(22);
    int newNames = 0;
    // Each round a child rewrites one 1 MiB file and makes new ones without end until it is killed
    // at a random moment between 0.5 and 30 ms.
    for (int kill = 0; kill < 25; ++kill) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Replaces one file over and over, and makes new ones.
            for (int round = 0;; ++round) {
                const auto fill = static_cast<std::uint8_t>('b' + round % 20);
                writeWholeFile(image, std::vector<std::uint8_t>(size, fill), Naming::ChosenByProgram);
                writeWholeFile(dir_ / ("new-" + std::to_string(round)), std::vector<std::uint8_t>(size, fill),
                               Naming::ChosenByProgram);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(500, 30000)(random)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // After any kill the old file must be whole, with one fill byte throughout.
        ASSERT_TRUE(whole(contentOf(image), size)) << "after kill " << kill;
        // Each new-N file either has its name and is whole or does not exist; counting them shows
        // the child finished some.
        for (const auto& name : entries()) {
            if (name.starts_with("new-")) {
                EXPECT_TRUE(whole(contentOf(dir_ / name), size)) << name;
                fs::remove(dir_ / name);
                ++newNames;
            }
        }
        // Without O_TMPFILE a killed writer can leave a half-written hidden file, since no
        // destructor runs, so those are only removed.
        if (unnamedFilesWork(dir_)) {
            // Only the instant between linking under a hidden name and renaming it over the
            // old file can leave one, and then a whole one.
            for (const auto& name : entries()) {
                if (name.starts_with(".")) {
                    EXPECT_TRUE(whole(contentOf(dir_ / name), size)) << name;
                }
            }
        }
        // Hidden leftovers are cleared so the next round starts clean.
        for (const auto& name : entries()) {
            if (name.starts_with(".")) fs::remove(dir_ / name);
        }
    }
    // At least one new file must have been named, or the kills came too early to test anything.
    EXPECT_GT(newNames, 0);
}

TEST_F(OutputFileTest, OwnerAndGroupOfAReplacedFileAreKeptWhenRunAsRoot)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    const fs::path movie = dir_ / "theirs.swf";
    put(movie, "old");
    ASSERT_EQ(::chown(movie.c_str(), 1234, 5678), 0);
    ::chmod(movie.c_str(), 0640);
    // The replaced file's uid, gid and mode go to the new file through fchown and fchmod.
    writeWholeFile(movie, bytes("new"), Naming::NamedByUser);
    struct stat st {};
    ASSERT_EQ(::stat(movie.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace lumigrab::fileio
