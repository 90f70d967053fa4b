// Kalvex.dll as a Windows caller meets it: loaded at run time, its five stdcall exports found by
// name and by ordinal, its version resource, and its work on files whose paths hold Chinese
// folder and file names in code page 936.
#include "ansi_files.h"
#include "kalvex.h"
#include "movie_bytes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kalvex::testing {
namespace {

using Export = decltype(&ChangeMX);

struct ExportEntry {
    WORD ordinal;
    const char* name;
};
// Each name must be reachable both by its ordinal and by its name, and both lookups must give the
// same address.
constexpr ExportEntry exportTable[] = {
    {1, "ChangeMX"}, {2, "Exe2Swf"}, {3, "ExPic"}, {4, "ChangeForm"}, {5, "ExSound"},
};

// Code page 936 names. 孿 is 8C 5C: its second byte is a backslash that separates nothing.
const std::string chinese = "\xd6\xd0\xce\xc4";         // 中文
const std::string film = "\xd3\xb0\xc6\xac";            // 影片
const std::string animation = "\xb6\xaf\xbb\xad";       // 动画
const std::string outputWord = "\xca\xe4\xb3\xf6";      // 输出
const std::string pictures = "\xcd\xbc\xc6\xac";        // 图片
const std::string sound = "\xc9\xf9\xd2\xf4";           // 声音
const std::string projectorWord = "\xb7\xc5\xd3\xb3\xbb\xfa";  // 放映机
const std::string twin = "\x8c\x5c";                    // 孿
const std::string pictureKind = "\x5f\xcd\xbc\xcf\xf1";  // _图像

// GetModuleFileNameA with a null module gives the test program's own path. Everything after the
// last backslash is cut, so an empty `name` gives the folder itself with its backslash.
std::string besideThisProgram(const std::string& name)
{
    char path[MAX_PATH + 1];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

Bytes asBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Calls `function` with two arguments as a Win32 caller does: pushed right to left, the stack
// pointer not restored afterwards. Returns the bytes of arguments the callee left on the
// stack: 0 for stdcall, 8 for a function that expects its caller to clean up.
std::uint32_t argumentBytesLeft(Export function, const char* first, const char* second, std::int32_t& result)
{
    // Gathered in one struct so that a single register reaches all three values, at offsets 0, 4
    // and 8 on 32-bit x86.
    struct Call {
        Export function;
        const char* first;
        const char* second;
    } call{function, first, second};
    std::uint32_t left = 0;
    // ESI keeps the stack pointer, and it survives the call because 32-bit Windows callees
    // preserve it. The second argument (offset 8) is pushed before the first (offset 4), so the
    // first ends on top. Afterwards ECX is the saved pointer minus the current one, which is the
    // number of bytes the callee did not pop. The stack is then reset, and EAX holds the result.
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl 8(%2)\n\t"
        "pushl 4(%2)\n\t"
        "call *(%2)\n\t"
        "movl %%esi, %%ecx\n\t"
        "subl %%esp, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=c"(left)
        : "D"(&call)
        : "edx", "esi", "memory", "cc");
    return left;
}

struct LibraryCloser {
    void operator()(HMODULE module) const { ::FreeLibrary(module); }
};

// Members are destroyed in reverse order, so library_ is freed before scratch_ removes the folder.
class KalvexDll : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path in these tests is encoded in code page 936, so any other ANSI code page makes
        // them meaningless.
        ASSERT_EQ(::GetACP(), 936u) << "the ANSI code page must be 936: run under a Chinese locale";
        // Loaded by full path from the test program's folder, so no other copy of the DLL can be
        // picked up.
        library_.reset(::LoadLibraryA(besideThisProgram("Kalvex.dll").c_str()));
        ASSERT_TRUE(library_) << "LoadLibraryA failed with error " << ::GetLastError();
    }

    FARPROC find(const char* nameOrOrdinal) const { return ::GetProcAddress(library_.get(), nameOrOrdinal); }

    Export function(const char* name) const
    {
        // void (*)() converts to and from every function pointer type without a warning.
        return reinterpret_cast<Export>(reinterpret_cast<void (*)()>(find(name)));
    }

    // Looks up the export by name on every call and passes both strings as ANSI paths.
    std::int32_t call(const char* name, const std::string& first, const std::string& second) const
    {
        return function(name)(first.c_str(), second.c_str());
    }

    const std::string& root() const { return scratch_.path(); }

private:
    ScratchFolder scratch_;
    std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryCloser> library_;
};

// Only undecorated names may exist. The stdcall forms "_Name@8" and "Name@8", where 8 is two
// 4-byte pointers, must be absent, and so must an ordinal 6.
TEST_F(KalvexDll, ExportsExactlyTheFiveFunctionsByNameAndOrdinal)
{
    for (const ExportEntry& e : exportTable) {
        const FARPROC byName = find(e.name);
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(find(MAKEINTRESOURCEA(e.ordinal)), byName) << e.name << " is not ordinal " << e.ordinal;
        EXPECT_EQ(find((std::string("_") + e.name + "@8").c_str()), nullptr) << e.name;
        EXPECT_EQ(find((std::string(e.name) + "@8").c_str()), nullptr) << e.name;
    }
    EXPECT_EQ(find(MAKEINTRESOURCEA(6)), nullptr);
}

// The missing input has a Chinese name. Every export must pop its own 8 bytes, return 0, and
// create nothing in root().
TEST_F(KalvexDll, EveryExportRemovesItsOwnArgumentsAndFailsOnAMissingInput)
{
    const std::string missing = root() + chinese + ".swf";
    for (const ExportEntry& e : exportTable) {
        std::int32_t result = -1;
        EXPECT_EQ(argumentBytesLeft(function(e.name), missing.c_str(), root().c_str(), result), 0u) << e.name;
        EXPECT_EQ(result, 0) << e.name;
    }
    EXPECT_EQ(namesIn(root()), std::vector<std::string>{});
}

TEST_F(KalvexDll, VersionResourceGivesVersionAndDescription)
{
    const std::string dll = besideThisProgram("Kalvex.dll");
    const DWORD size = ::GetFileVersionInfoSizeA(dll.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> info(size);
    ASSERT_TRUE(::GetFileVersionInfoA(dll.c_str(), 0, size, info.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);

    // Chinese (PRC) strings in UTF-16, the block a reader finds through the translation.
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_GE(length, 4u);
    const auto* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0804);
    // 1200 is 0x04B0, which is why the string block key is 080404B0: language, then code page, in
    // hex.
    EXPECT_EQ(translation[1], 1200);
    const auto text = [&](const std::wstring& name) {
        void* found = nullptr;
        UINT chars = 0;
        const std::wstring path = L"\\StringFileInfo\\080404B0\\" + name;
        // A failed lookup or a zero length gives an empty string, so a missing entry compares
        // unequal.
        if (!::VerQueryValueW(info.data(), path.c_str(), &found, &chars) || chars == 0) return std::wstring();
        return std::wstring(static_cast<const wchar_t*>(found));
    };
    EXPECT_EQ(text(L"FileDescription"), std::wstring(L"Flash影片资源提取函数库"));
    EXPECT_EQ(text(L"FileVersion"), std::wstring(L"1.1.0.0"));
    EXPECT_EQ(text(L"OriginalFilename"), std::wstring(L"Kalvex.dll"));
}

// The smallest movie these tests need: a three-byte background colour, one frame and the end tag,
// in an uncompressed movie of the given version.
Bytes sampleMovie(std::uint8_t version)
{
    const Bytes background{0xff, 0x00, 0x00};
    return uncompressedMovie(version, tag(9, background) + tag(1, {}) + tag(0, {}));
}

TEST_F(KalvexDll, ChangeMXAndChangeFormRoundTripThroughChineseFolders)
{
    const std::string source = root() + chinese + "\\";
    // The compressed copy goes to a folder whose name ends in byte 5C, just before the real
    // separator.
    const std::string compressed = root() + twin + "\\";
    const std::string restored = root() + outputWord + "\\";
    for (const std::string& folder : {source, compressed, restored}) makeFolder(folder);
    const std::string name = animation + ".swf";
    const Bytes movie = sampleMovie(8);
    writeFile(source + name, movie);

    ASSERT_EQ(call("ChangeMX", source + name, compressed), 1);
    const Bytes cws = readFile(compressed + name);
    ASSERT_GT(cws.size(), 10u);
    // The input's version 8 stays: only versions below 6 are raised.
    EXPECT_EQ(Bytes(cws.begin(), cws.begin() + 8), (Bytes{'C', 'W', 'S', 8} + le32(static_cast<std::uint32_t>(movie.size()))));
    // The 8-byte CWS header is the signature, the version and the uncompressed length. The rest
    // must inflate to the uncompressed movie minus its own 8-byte header.
    EXPECT_EQ(inflate(std::span(cws).subspan(8)), Bytes(movie.begin() + 8, movie.end()));

    ASSERT_EQ(call("ChangeForm", compressed + name, restored), 1);
    EXPECT_EQ(readFile(restored + name), movie);
    // The source movie is left as it was.
    EXPECT_EQ(readFile(source + name), movie);
}

// The in-place conversion places its temporary file in the folder cut from the movie's path, and
// here the byte before the real separator is 5C. The hidden attribute must carry over to the
// replaced movie.
TEST_F(KalvexDll, ChangeFormRewritesInPlaceInAFolderWhoseNameEndsInByte5C)
{
    const std::string folder = root() + chinese + twin + "\\";
    makeFolder(folder);
    const std::string path = folder + film + ".swf";
    const Bytes movie = sampleMovie(10);
    writeFile(path, compressedMovie(movie));
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));

    ASSERT_EQ(call("ChangeForm", path, folder), 1);
    EXPECT_EQ(readFile(path), movie);
    // No temporary file may remain beside the movie.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{film + ".swf"});
    EXPECT_TRUE(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN) << "the replaced movie keeps its attributes";
}

// The other handle does not grant delete sharing, so the movie cannot be replaced. The export must
// report 0 and keep the compressed bytes, with no temporary file left behind.
TEST_F(KalvexDll, ChangeFormKeepsAMovieThatIsOpenElsewhere)
{
    const std::string folder = root() + chinese + "\\";
    makeFolder(folder);
    const std::string path = folder + film + ".swf";
    const Bytes cws = compressedMovie(sampleMovie(10));
    writeFile(path, cws);
    HANDLE elsewhere = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(elsewhere, INVALID_HANDLE_VALUE);

    EXPECT_EQ(call("ChangeForm", path, folder), 0);
    ::CloseHandle(elsewhere);
    EXPECT_EQ(readFile(path), cws);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{film + ".swf"});
}

// The expected results are 2 when the output cannot be made, 0 when the movie has the wrong form,
// and 1 on success. Each is checked together with the GetLastError value it leaves.
TEST_F(KalvexDll, ConversionFailuresLeaveEveryFileAsItWas)
{
    const std::string folder = root() + chinese + "\\";
    makeFolder(folder);
    const std::string name = film + ".swf";
    const Bytes movie = sampleMovie(6);
    writeFile(folder + name, movie);
    const std::string readOnlyFolder = root() + outputWord + "\\";
    makeFolder(readOnlyFolder);
    const Bytes earlier = asBytes("earlier");
    writeFile(readOnlyFolder + name, earlier);
    ASSERT_TRUE(::SetFileAttributesA((readOnlyFolder + name).c_str(), FILE_ATTRIBUTE_READONLY));

    // The cause is left in GetLastError().
    EXPECT_EQ(call("ChangeMX", folder + name, root() + sound + "\\"), 2) << "missing output folder";
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(call("ChangeMX", folder + name, readOnlyFolder), 2) << "read-only output";
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(call("ChangeForm", folder + name, folder), 0) << "an uncompressed movie does not inflate";
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // This success writes a compressed copy to root(), which the next call then refuses to
    // compress again.
    EXPECT_EQ(call("ChangeMX", folder + name, root()), 1);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(call("ChangeMX", root() + name, root()), 0) << "a compressed movie is not compressed again";

    EXPECT_EQ(readFile(folder + name), movie);
    EXPECT_EQ(readFile(readOnlyFolder + name), earlier);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{name});
    EXPECT_EQ(namesIn(readOnlyFolder), std::vector<std::string>{name});
    // A leading 'C' shows the copy in root() is compressed.
    EXPECT_EQ(readFile(root() + name).at(0), 'C');
}

// A fake projector: stub text, then the movie, then, if a length is given, a fixed 32-bit marker
// followed by that length.
Bytes projectorWith(std::span<const std::uint8_t> movie, std::optional<std::uint32_t> lengthField)
{
    Bytes projector = asBytes("MZ projector stub") + movie;
    if (lengthField) projector = projector + le32(0xFA123456) + le32(*lengthField);
    return projector;
}

TEST_F(KalvexDll, Exe2SwfTakesTheMovieOutOfAProjectorInAChineseFolder)
{
    const std::string folder = root() + chinese + twin + "\\";
    makeFolder(folder);
    const Bytes movie = sampleMovie(9);
    const std::string projector = folder + projectorWord + ".exe";
    const std::string output = folder + film + ".swf";

    struct Case {
        const char* what;
        std::optional<std::uint32_t> lengthField;
        std::int32_t result;
        bool written;
    };
    const auto size = static_cast<std::uint32_t>(movie.size());
    // Without a trailer the call still returns 1 but writes nothing, while a length past the end
    // of the file returns 0.
    const Case cases[] = {
        {"a movie before the trailer", size, 1, true},
        {"no trailer", std::nullopt, 1, false},
        {"a length beyond the file", 1000000, 0, false},
    };
    for (const Case& c : cases) {
        ::DeleteFileA(output.c_str());
        writeFile(projector, projectorWith(movie, c.lengthField));
        EXPECT_EQ(call("Exe2Swf", projector, output), c.result) << c.what;
        EXPECT_EQ(fileExists(output), c.written) << c.what;
        if (c.written) {
            EXPECT_EQ(readFile(output), movie) << c.what;
        }
    }

    const Bytes whole = projectorWith(movie, size);
    writeFile(projector, whole);
    // InputFile::isSameFileAs compares volume serial numbers and file indexes, so naming the
    // projector as the output is refused and the projector stays whole.
    EXPECT_EQ(call("Exe2Swf", projector, projector), 0) << "the output is the projector";
    EXPECT_EQ(readFile(projector), whole);

    // InputFile opens the projector with no sharing at all, so this open read handle makes the
    // export fail before it writes anything.
    HANDLE elsewhere = ::CreateFileA(projector.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(elsewhere, INVALID_HANDLE_VALUE);
    ::DeleteFileA(output.c_str());
    EXPECT_EQ(call("Exe2Swf", projector, output), 0) << "the projector is open elsewhere";
    ::CloseHandle(elsewhere);
    EXPECT_FALSE(fileExists(output));
}

// One movie of each extraction, named and addressed in the ways callers name a movie.
TEST_F(KalvexDll, ExtractedFilesTakeTheBaseNameOfAChinesePath)
{
    const std::string folder = root() + chinese + "\\";
    const std::string output = root() + pictures + twin + "\\";
    makeFolder(folder);
    makeFolder(output);

    const Bytes jpeg{0xff, 0xd8, 0xff, 0xc0, 0x00, 0x01, 0xff, 0xda, 0x00, 0xff, 0xd9};
    // Picture id 12, then four bytes, then `jpeg`. Only `jpeg` is expected in the extracted file.
    const Bytes picture = uncompressedMovie(8, tag(21, le16(12) + Bytes{0xff, 0xd8, 0xff, 0xd9} + jpeg) + tag(0, {}));
    const Bytes soundBody = Bytes{0x20} + le32(1152) + asBytes("mp3 frames");
    const Bytes soundMovie = uncompressedMovie(8, tag(14, le16(3) + soundBody) + tag(0, {}));

    // `movie` and `content` are references to Bytes that live in this test body and so outlive
    // `cases`.
    struct Case {
        const char* what;
        const char* exportName;
        std::string file;  // in `folder`
        const Bytes& movie;
        // Built lazily, because the drive-relative case changes the current directory just before
        // the call.
        std::function<std::string()> path;
        std::string extracted;
        const Bytes& content;
    };
    // The extracted name keeps the base name only up to its first dot, so ".final.swf" drops out
    // entirely.
    const Case cases[] = {
        {"backslashes and a name with byte 5C", "ExPic", twin + film + ".final.swf", picture,
         [&] { return folder + twin + film + ".final.swf"; }, twin + film + pictureKind + "12.JPG", jpeg},
        {"forward slashes", "ExSound", sound + ".swf", soundMovie,
         [&] {
             std::string path = folder + sound + ".swf";
             std::replace(path.begin(), path.end(), '\\', '/');
             return path;
         },
         sound + "_SOUND3.MP3", soundBody},
        {"a drive-relative path", "ExPic", film + ".swf", picture,
         [&] {
             ::SetCurrentDirectoryA(folder.c_str());
             // The drive letter and colon followed by a bare name resolve against that drive's
             // current directory, which was just set to `folder`.
             return folder.substr(0, 2) + film + ".swf";
         },
         film + pictureKind + "12.JPG", jpeg},
    };
    for (const Case& c : cases) {
        writeFile(folder + c.file, c.movie);
        EXPECT_EQ(call(c.exportName, c.path(), output), 1) << c.what;
        ::SetCurrentDirectoryA(besideThisProgram("").c_str());
        ASSERT_TRUE(fileExists(output + c.extracted)) << c.what;
        EXPECT_EQ(readFile(output + c.extracted), c.content) << c.what;
        // Each run rewrites Exlog.txt to hold just its own line, ended by CR LF.
        EXPECT_EQ(readFile(output + "Exlog.txt"), asBytes(c.extracted + "\r\n")) << c.what;
    }
}

}  // namespace
}  // namespace kalvex::testing
