// How every export writes its files: whole or not at all, never through a link the library
// chose, keeping what it replaces, and with the cause of a failure left in errno.
#include "kalvex.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace kalvex::testing {
namespace {

namespace fs = std::filesystem;

// Builds a DefineSound body: a 16-bit id, one format byte, a 32-bit count, then `size` filler
// bytes. Extractions are expected to drop the two id bytes: for size 10 this builds 17 bytes, and
// the sound file checked later holds 15.
ByteVector mp3Sound(std::uint16_t id, std::size_t size)
{
    Bytes body;
    body.u16(id).u8(0x2E).u32(4410);
    for (std::size_t i = 0; i < size; ++i) body.u8(static_cast<std::uint8_t>(i * 7));
    return body;
}

// A one-tag uncompressed movie holding sound 1, the input for ExSound runs.
ByteVector soundMovie(std::size_t size) { return SwfWriter().tag(tags::DefineSound, mp3Sound(1, size)).end().fws(); }

// `in` holds the movies and any link targets, and `out` receives exports. folder() gives `out` in
// the trailing-separator form the exports take.
class OutputFilesTest : public ::testing::Test {
protected:
    std::string folder() const { return folderArg(out.path()); }

    TempDir in;
    TempDir out;
};

// Links planted at both names the export will write must be replaced, not followed. The files they
// point at keep their five bytes, and both names end up as regular files.
TEST_F(OutputFilesTest, ExtractionsNeverWriteThroughALinkStandingAtTheirNames)
{
    const ByteVector notes{'n', 'o', 't', 'e', 's'};
    writeFile(in / "notes.txt", notes);
    writeFile(in / "picture.jpg", notes);
    fs::create_symlink(in / "notes.txt", out / "Exlog.txt");
    fs::create_symlink(in / "picture.jpg", out / "clip_SOUND1.MP3");
    writeFile(in / "clip.swf", soundMovie(10));

    ASSERT_EQ(ExSound((in / "clip.swf").c_str(), folder().c_str()), 1);
    EXPECT_EQ(readFile(in / "notes.txt"), notes);
    EXPECT_EQ(readFile(in / "picture.jpg"), notes);
    EXPECT_FALSE(fs::is_symlink(out / "Exlog.txt"));
    EXPECT_FALSE(fs::is_symlink(out / "clip_SOUND1.MP3"));
    EXPECT_EQ(readFile(out / "clip_SOUND1.MP3").size(), 10u + 5u);
    // Only these two names remain, so no temporary file was left beside them.
    EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"Exlog.txt", "clip_SOUND1.MP3"}));
}

// A link the caller names as the movie is followed: the link survives, and its target receives the
// uncompressed movie.
TEST_F(OutputFilesTest, ConversionsFollowTheLinkTheCallerNamed)
{
    fs::create_directory(in / "real");
    const ByteVector cws = sampleMovie(8).cws();
    writeFile(in / "real" / "clip.swf", cws);
    // The relative target resolves against `in`, where the link lives.
    fs::create_symlink("real/clip.swf", in / "clip.swf");
    ASSERT_EQ(ChangeForm((in / "clip.swf").c_str(), folderArg(in.path()).c_str()), 1);
    EXPECT_TRUE(fs::is_symlink(in / "clip.swf"));
    EXPECT_EQ(readFile(in / "real" / "clip.swf"), sampleMovie(8).fws());
}

// Runs `body` in a child whose files may grow to `limit` bytes; gives the child's exit code.
template <class Body>
int withFileSizeLimit(rlim_t limit, Body body)
{
    // The child ignores SIGXFSZ, so a write past the limit fails with EFBIG instead of killing it.
    // Its errno comes back as the exit status, and _exit skips the atexit handlers and stdio
    // flushing it would otherwise inherit from the test process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 when the child did not exit normally, such as when it was killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OutputFilesTest, AFullDiskKeepsTheEarlierFilesAndLogAndLeavesTheCauseInErrno)
{
    writeFile(in / "clip.swf", soundMovie(100));
    // A first run without a limit records what a later, failing run must leave untouched.
    ASSERT_EQ(ExSound((in / "clip.swf").c_str(), folder().c_str()), 1);
    const ByteVector picture = readFile(out / "clip_SOUND1.MP3");
    const ByteVector log = readFile(out / "Exlog.txt");

    writeFile(in / "clip.swf", soundMovie(50000));
    // The 50000-byte sound cannot fit under the 10000-byte limit. errno is returned only when the
    // export reports 0, so a success can never pass as EFBIG.
    const int cause = withFileSizeLimit(10000, [&] {
        return ExSound((in / "clip.swf").c_str(), folder().c_str()) == 0 ? errno : 0;
    });
    EXPECT_EQ(cause, EFBIG);
    EXPECT_EQ(readFile(out / "clip_SOUND1.MP3"), picture);
    EXPECT_EQ(readFile(out / "Exlog.txt"), log);
    EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"Exlog.txt", "clip_SOUND1.MP3"}));

    // A failure midway keeps the files and whole log lines written before it.
    writeFile(in / "clip.swf",
              SwfWriter().tag(tags::DefineSound, mp3Sound(2, 10)).tag(tags::DefineSound, mp3Sound(3, 50000)).end().fws());
    // Here the result must be 1 with errno EFBIG: sound 2 fits, and sound 3 fails partway through.
    EXPECT_EQ(withFileSizeLimit(10000, [&] {
                  return ExSound((in / "clip.swf").c_str(), folder().c_str()) == 1 ? errno : 0;
              }),
              EFBIG);
    // Only sound 2's line remains, so each run starts a fresh log instead of appending to the
    // earlier one.
    EXPECT_EQ(readFile(out / "Exlog.txt"), (ByteVector{'c', 'l', 'i', 'p', '_', 'S', 'O', 'U', 'N', 'D', '2', '.',
                                                       'M', 'P', '3', '\r', '\n'}));
    // clip_SOUND1.MP3 survives from the first run, and no temporary file is left.
    EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"Exlog.txt", "clip_SOUND1.MP3", "clip_SOUND2.MP3"}));

    // The in-place conversion keeps the old movie whole.
    const ByteVector cws = SwfWriter().tag(tags::DefineSound, mp3Sound(1, 50000)).end().cws();
    writeFile(in / "big.swf", cws);
    // The inflated movie, with its 50000-byte sound, cannot be written under a 20000-byte limit.
    // The compressed input was written by the parent, which has no limit.
    EXPECT_EQ(withFileSizeLimit(20000, [&] {
                  return ChangeForm((in / "big.swf").c_str(), folderArg(in.path()).c_str()) == 0 ? errno : 0;
              }),
              EFBIG);
    EXPECT_EQ(readFile(in / "big.swf"), cws);
}

// errno is preset to EINTR, so a zero afterwards proves the export cleared it rather than leaving
// it untouched. The "no picture found" case must also end with 0, even though nothing was
// extracted.
TEST_F(OutputFilesTest, ErrnoTellsNothingFailedTheFileSystemOrTheMovie)
{
    writeFile(in / "clip.swf", soundMovie(10));
    writeFile(in / "plain.swf", sampleMovie(8).fws());
    // A compressed header whose body does not inflate, expected to give EBADMSG.
    writeFile(in / "damaged.swf", ByteVector{'C', 'W', 'S', 8, 100, 0, 0, 0, 1, 2, 3, 4});
    writeFile(in / "none.swf", SwfWriter().end().fws());
    struct Case {
        const char* what;
        int (*call)(const char*, const char*);
        fs::path movie;
        std::string folder;
        int errnoAfter;
    };
    for (const Case& c : {
             Case{"sounds written", ExSound, in / "clip.swf", folder(), 0},
             Case{"no picture found", ExPic, in / "none.swf", folder(), 0},
             Case{"missing folder", ExSound, in / "clip.swf", folderArg(out / "missing"), ENOENT},
             Case{"missing movie", ExPic, in / "gone.swf", folder(), ENOENT},
             Case{"damaged body", ChangeForm, in / "damaged.swf", folder(), EBADMSG},
             Case{"compressing", ChangeMX, in / "plain.swf", folder(), 0},
             Case{"not a projector", Exe2Swf, in / "plain.swf", (out / "movie.swf").string(), 0},
         }) {
        errno = EINTR;
        c.call(c.movie.c_str(), c.folder.c_str());
        EXPECT_EQ(errno, c.errnoAfter) << c.what;
    }
}

// The ids 1234 and 5678 only need to differ from root's. ChangeForm and then ChangeMX replace the
// file twice, and both replacements must keep the owner, group and mode.
TEST_F(OutputFilesTest, RootConvertingAnotherUsersMovieKeepsItsOwnerGroupAndMode)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    writeFile(in / "clip.swf", sampleMovie(8).cws());
    ASSERT_EQ(::chown((in / "clip.swf").c_str(), 1234, 5678), 0);
    setPermissionBits(in / "clip.swf", 0640);
    ASSERT_EQ(ChangeForm((in / "clip.swf").c_str(), folderArg(in.path()).c_str()), 1);
    ASSERT_EQ(ChangeMX((in / "clip.swf").c_str(), folderArg(in.path()).c_str()), 1);
    struct stat st {};
    ASSERT_EQ(::stat((in / "clip.swf").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(permissionBits(in / "clip.swf"), 0640u);
}

}  // namespace
}  // namespace kalvex::testing
