// The write faults of a full disk, kills, links, read-only files, FIFOs and devices, run
// end to end through lumigrab-cli in a scratch folder of their own: every name holds an old
// file or a new whole one, nothing outside the output folder changes, modes and owners stay.
#include "cli_runner.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

namespace lumigrab::cli {
namespace {

namespace fs = std::filesystem;
using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;

// A movie with one 64x64 lossless bitmap (id 1) and one MP3 sound (id 1) of `soundBytes`.
SwfWriter movie(std::size_t soundBytes = 100)
{
    // Every ARGB byte is 0xFF, zlib-compressed into a 64×64 DefineBitsLossless with id 1.
    ByteVector argb(64 * 64 * 4, 0xFF);
    Bytes sound;
    // After its id, flags and sample count, the sound body holds soundBytes bytes of i × 13,
    // truncated to a byte.
    sound.u16(1).u8(0x2E).u32(4410);
    for (std::size_t i = 0; i < soundBytes; ++i) sound.u8(static_cast<std::uint8_t>(i * 13));
    SwfWriter m;
    m.version(8).frameSize(0, 800, 0, 600);
    m.tag(tags::DefineBitsLossless, Bytes().u16(1).u8(5).u16(64).u16(64).raw(testing::zlibCompress(argb)));
    m.tag(tags::DefineSound, sound);
    m.showFrame().end();
    return m;
}

// A comparable record of one directory entry. Bytes are filled only for regular files, mode keeps
// all 07777 bits, and link marks a symbolic link. The defaulted == compares all three.
struct FileState {
    ByteVector bytes;
    mode_t mode = 0;
    bool link = false;
    bool operator==(const FileState&) const = default;
};

// Every name under `folder` with what it holds, links as links.
std::map<std::string, FileState> snapshot(const fs::path& folder)
{
    std::map<std::string, FileState> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        FileState state{{}, st.st_mode & 07777, S_ISLNK(st.st_mode)};
        if (S_ISREG(st.st_mode)) state.bytes = testing::readFile(entry.path());
        files[fs::relative(entry.path(), folder).string()] = state;
    }
    return files;
}

// Runs lumigrab-cli in a child process whose files may grow to `limit` bytes: 0 when it
// failed with a message holding `words`.
int failsUnderFileSizeLimit(rlim_t limit, const std::vector<std::string>& args, const std::string& words)
{
    // Only the child lowers RLIMIT_FSIZE, so the test runner keeps its own limit. Ignoring SIGXFSZ
    // makes a write past the limit fail with an error the command can report, instead of killing
    // the child.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &r);
        const CliRun run = runCliWith(args);
        ::_exit(run.status == kExitFailed && run.err.find(words) != std::string::npos ? 0 : 1);
    }
    // The result is 0 for the expected failure message, 1 for any other outcome, and -1 when the
    // child did not exit normally.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WriteFaultsTest : public ::testing::Test {
protected:
    // An outside folder holds a note and a movie, snapshotted before each test. TearDown compares
    // against that snapshot, so every test also checks that nothing outside changed.
    void SetUp() override
    {
        fs::create_directory(out());
        fs::create_directory(outside());
        testing::writeFile(outside() / "notes.txt", ByteVector{'n', 'o', 't', 'e', 's'});
        testing::writeFile(outside() / "movie.swf", movie().fws());
        outsideBefore_ = snapshot(outside());
    }
    void TearDown() override { EXPECT_EQ(snapshot(outside()), outsideBefore_) << "a file outside was touched"; }

    fs::path out() const { return dir_ / "out"; }
    fs::path outside() const { return dir_ / "outside"; }
    // Writes into the test's scratch folder, not into out/, and returns the path as a string.
    std::string put(const std::string& name, const ByteVector& bytes) const
    {
        testing::writeFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }

    testing::TempDir dir_;
    std::map<std::string, FileState> outsideBefore_;
};

TEST_F(WriteFaultsTest, CompressRefusesCompressedMoviesAndTouchesNothing)
{
    ByteVector zws = movie().fws();
    // Overwriting the signature gives a ZWS header. Both compressed forms must be refused and left
    // byte for byte as they were.
    std::copy_n("ZWS", 3, zws.begin());
    for (const ByteVector& input : {movie().cws(), zws}) {
        const std::string path = put("clip.swf", input);
        const CliRun run = runCliWith({"compress", path});
        EXPECT_EQ(run.status, kExitFailed);
        EXPECT_NE(run.err.find("is compressed already"), std::string::npos) << run.err;
        EXPECT_EQ(testing::readFile(path), input);
    }
}

TEST_F(WriteFaultsTest, AFullDiskDuringExtractionKeepsEarlierFilesAndNamesTheCause)
{
    const std::string small = put("clip.swf", movie().fws());
    // The small movie's outputs are written first and snapshotted. The big movie then takes the
    // same clip.swf name, so its outputs aim at the same file names, and a failed run must leave
    // every earlier file unchanged and no partial file behind.
    ASSERT_EQ(runCliWith({"pictures", small, out().string()}).status, kExitOk);
    ASSERT_EQ(runCliWith({"sounds", small, out().string()}).status, kExitOk);
    const auto before = snapshot(out());

    // The bitmap and the sound grow beyond what the disk takes.
    const std::string big = put("clip.swf", movie(200000).fws());
    for (const char* command : {"pictures", "sounds"}) {
        SCOPED_TRACE(command);
        // Each command gets its own limit: 1000 bytes for pictures, 100000 for sounds. The
        // 200000-byte sound cannot fit under 100000.
        const rlim_t limit = std::string(command) == "pictures" ? 1000 : 100000;
        EXPECT_EQ(failsUnderFileSizeLimit(limit, {command, big, out().string()}, "cannot write into"), 0);
        EXPECT_EQ(snapshot(out()), before);
    }
}

TEST_F(WriteFaultsTest, ExtractionsNeverWriteThroughLinksAtTheirNames)
{
    // The links sit at names the pictures command writes and point at outside files. The names
    // must end up as plain files, and TearDown proves the link targets untouched.
    fs::create_symlink(outside() / "movie.swf", out() / "clip_图像1.BMP");
    fs::create_symlink(outside() / "notes.txt", out() / "Exlog.txt");
    const CliRun run = runCliWith({"pictures", put("clip.swf", movie().fws()), out().string()});
    EXPECT_EQ(run.status, kExitOk) << run.err;
    EXPECT_FALSE(fs::is_symlink(out() / "clip_图像1.BMP"));
    EXPECT_FALSE(fs::is_symlink(out() / "Exlog.txt"));
}

TEST_F(WriteFaultsTest, RenderToAFileTheUserNamed)
{
    const std::string clip = put("clip.swf", movie().fws());
    const auto render = [&](const fs::path& to) { return runCliWith({"render", clip, "-o", to.string()}); };

    // Replacing an existing 0600 file keeps its mode. Byte 1 being 'P' shows a PNG signature now
    // stands in place of "old".
    const fs::path privateImage = out() / "private.png";
    testing::writeFile(privateImage, ByteVector{'o', 'l', 'd'});
    ::chmod(privateImage.c_str(), 0600);
    ASSERT_EQ(render(privateImage).status, kExitOk);
    struct stat st {};
    ::stat(privateImage.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(testing::readFile(privateImage).at(1), 'P');

    const fs::path readOnly = out() / "kept.png";
    testing::writeFile(readOnly, ByteVector{'o', 'l', 'd'});
    ::chmod(readOnly.c_str(), 0444);
    const fs::path fifo = out() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each refusal is named on stderr. The read-only file keeps its bytes, and the FIFO is neither
    // written to nor replaced.
    for (const auto& [target, words] : {std::pair<fs::path, std::string>{readOnly, "read-only"},
                                        {fifo, "a FIFO"},
                                        {"/dev/null", "a device"}}) {
        const CliRun run = render(target);
        EXPECT_EQ(run.status, kExitFailed) << target;
        EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
    }
    EXPECT_EQ(testing::readFile(readOnly), (ByteVector{'o', 'l', 'd'}));
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A link the user named: its target is replaced in its own folder, the link stays.
    fs::create_directory(out() / "real");
    testing::writeFile(out() / "real" / "frame.png", ByteVector{'o', 'l', 'd'});
    // The link is relative, so its target is resolved from the link's folder. Rendering replaces
    // real/frame.png and the link itself stays a link.
    fs::create_symlink("real/frame.png", out() / "link.png");
    ASSERT_EQ(render(out() / "link.png").status, kExitOk);
    EXPECT_TRUE(fs::is_symlink(out() / "link.png"));
    EXPECT_EQ(testing::readFile(out() / "real" / "frame.png").at(1), 'P');
}

TEST_F(WriteFaultsTest, RenderToStandardOutput)
{
    const std::string clip = put("clip.swf", movie().fws());
    const fs::path captured = out() / "captured";
    // The child sends its stdout to the captured file and runs the built program with "-o -". The
    // PNG must arrive there, and no file named "-" may appear.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::execl(LUMIGRAB_CLI, LUMIGRAB_CLI, "render", clip.c_str(), "-o", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const ByteVector png = testing::readFile(captured);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(ByteVector(png.begin(), png.begin() + 4), (ByteVector{0x89, 'P', 'N', 'G'}));
    EXPECT_FALSE(fs::exists(out() / "-"));
}

TEST_F(WriteFaultsTest, DecompressRefusesABodyCutShortAndSaysHowMuchThereIs)
{
    const ByteVector whole = movie(20000).cws();
    // Half of a compressed movie with a 20000-byte sound: the message must give both byte counts,
    // and the input stays unchanged.
    const ByteVector cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    const std::string path = put("cut.swf", cut);
    const CliRun run = runCliWith({"decompress", path});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_NE(run.err.find("is cut short: its compressed body holds "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" bytes its header announces"), std::string::npos) << run.err;
    EXPECT_EQ(testing::readFile(path), cut);
}

TEST_F(WriteFaultsTest, ConversionsNameTheDiskOrThePermissionAndKeepTheMovie)
{
    const ByteVector cws = movie(200000).cws();
    const std::string path = put("clip.swf", cws);
    // The 200000-byte sound makes the decompressed movie larger than the 50000-byte limit. The
    // message must name the file size limit, and the compressed input stays as it was.
    EXPECT_EQ(failsUnderFileSizeLimit(50000, {"decompress", path}, "file size limit"), 0);
    EXPECT_EQ(testing::readFile(path), cws);

    const std::string plain = put("plain.swf", movie().fws());
    ::chmod(plain.c_str(), 0444);
    const CliRun run = runCliWith({"compress", plain});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_NE(run.err.find("read-only"), std::string::npos) << run.err;
    EXPECT_EQ(testing::readFile(plain), movie().fws());
}

TEST_F(WriteFaultsTest, RootConvertingAnotherUsersMovieKeepsOwnerGroupAndMode)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    const std::string path = put("theirs.swf", movie().cws());
    // The arbitrary ids 1234 and 5678 need not exist. A decompress then compress round trip must
    // keep owner, group and mode 0640.
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(runCliWith({"decompress", path}).status, kExitOk);
    ASSERT_EQ(runCliWith({"compress", path}).status, kExitOk);
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(WriteFaultsTest, KilledConversionsLeaveTheOldMovieOrTheNewOneWhole)
{
    // The 4 MiB sound makes each conversion long enough to be killed midway. Both allowed forms
    // are built up front for comparison.
    const ByteVector cws = movie(4 << 20).cws();
    const ByteVector fws = movie(4 << 20).fws();
    // The movie is placed inside out/, so snapshot(out()) sees anything a killed run leaves beside
    // it.
    const std::string path = put("out/clip.swf", cws);
    // A fixed seed gives the same sequence of kill delays on every run.
    std::mt19937 random(21);
    int finished = 0;
    for (int kill = 0; kill < 12; ++kill) {
        // Turns the movie back and forth, killed at a random moment.
        const char* command = testing::readFile(path).at(0) == 'C' ? "decompress" : "compress";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(LUMIGRAB_CLI, LUMIGRAB_CLI, command, path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Each kill comes after a delay drawn from 1 to 120 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(1, 120)(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // WIFEXITED holds only for a run that ended before the SIGKILL arrived.
        if (WIFEXITED(status)) ++finished;
        const ByteVector now = testing::readFile(path);
        // After each kill the movie must be exactly one of the two whole forms.
        ASSERT_TRUE(now == cws || now == fws) << "after kill " << kill << ": " << now.size() << " bytes";
        for (const auto& [name, state] : snapshot(out())) {
            if (name == "clip.swf") continue;
            // Where unnamed files work only the instant between linking one under a hidden
            // name and renaming it over the movie can leave it, and then whole.
            EXPECT_TRUE(state.bytes == cws || state.bytes == fws) << name << " left half-written";
            // Each leftover is removed after its check, so later rounds start from just the movie.
            fs::remove(out() / name);
        }
    }
    // At least one of the 12 runs must have been killed before finishing, or the kills tested
    // nothing.
    EXPECT_LT(finished, 12) << "no run was killed midway";
}

}  // namespace
}  // namespace lumigrab::cli
