// The project's layout as the README's table gives it: data flows one way, from reading
// (swf/) through playing (player/) to painting (render/) and the front ends, with codecs/ a
// leaf the others use. These tests read every source file's includes and fail on a step back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = LUMIGRAB_SOURCE_DIR;

// What each part may include besides itself. Front ends (app/, cli/, bench/, fuzz/) and the
// tests may use every part; Kalvex stands apart behind its C header.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"fileio", {}},
    {"codecs", {"fileio"}},
    {"swf", {"codecs"}},
    {"player", {"swf", "codecs"}},
    {"render", {"player", "swf", "codecs", "fileio"}},
    {"pictavo", {"render", "player", "swf", "codecs", "fileio"}},
    {"movieinfo", {"swf", "codecs", "fileio", "reslib"}},
    {"reslib", {"fileio"}},
    {"testsupport", {}},
};

// The libraries that draw or show; only the painter and the front ends reach them.
const std::regex kDrawingHeader(R"(^(cairo|Q[A-Z]|qt|ft2build|fontconfig))");

struct Include {
    std::string name;
    bool system = false;
};

struct Source {
    fs::path path;  // relative to the project
    std::vector<Include> includes;
};

std::vector<Source> sources() {
    static const std::set<std::string> skipped = {"build", ".git", ".ci", "docs", "packaging"};
    std::vector<Source> found;
    for (auto it = fs::recursive_directory_iterator(kRoot); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), kRoot);
        const std::string first = relative.begin()->string();
        if (it->is_directory() && (skipped.count(first) != 0 || first.rfind("build", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) {
            continue;
        }
        Source s{relative, {}};
        std::ifstream in(it->path());
        static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, include)) {
                s.includes.push_back({m[2].str(), m[1].str() == "<"});
            }
        }
        found.push_back(std::move(s));
    }
    return found;
}

std::string part(const fs::path& relative) { return relative.begin()->string(); }

bool isTest(const fs::path& relative) {
    for (const auto& piece : relative) {
        if (piece == "tests") {
            return true;
        }
    }
    return false;
}

// The project file an include names: beside the includer first, then from the project root.
std::optional<fs::path> resolve(const Source& s, const std::string& name) {
    const fs::path beside = s.path.parent_path() / name;
    if (fs::exists(kRoot / beside)) {
        return beside.lexically_normal();
    }
    if (fs::exists(kRoot / name)) {
        return fs::path(name).lexically_normal();
    }
    return std::nullopt;
}

TEST(Layout, EachPartIncludesOnlyThePartsBeforeIt) {
    for (const Source& s : sources()) {
        const auto rules = kAllowed.find(part(s.path));
        if (rules == kAllowed.end() || isTest(s.path)) {
            continue;
        }
        for (const Include& inc : s.includes) {
            if (inc.system) {
                continue;
            }
            const auto target = resolve(s, inc.name);
            if (!target) {
                continue;  // a header of a library found through its include path
            }
            const std::string to = part(*target);
            EXPECT_TRUE(to == rules->first || rules->second.count(to) != 0)
                << s.path << " includes " << *target << ": " << rules->first << "/ may not use " << to << "/";
        }
    }
}

TEST(Layout, OnlyThePainterAndTheFrontEndsReachDrawingLibraries) {
    static const std::set<std::string> nonDrawing = {"fileio", "codecs", "swf", "player", "movieinfo", "reslib"};
    for (const Source& s : sources()) {
        // Tests may draw to show what they check, but the player's never reach cairo.
        if (nonDrawing.count(part(s.path)) == 0 || (isTest(s.path) && part(s.path) != "player")) {
            continue;
        }
        for (const Include& inc : s.includes) {
            EXPECT_FALSE(inc.system && std::regex_search(inc.name, kDrawingHeader))
                << s.path << " includes <" << inc.name << ">";
        }
    }
}

TEST(Layout, NoIncludeCycle) {
    std::map<fs::path, std::vector<fs::path>> edges;
    for (const Source& s : sources()) {
        auto& out = edges[s.path];
        for (const Include& inc : s.includes) {
            if (const auto target = resolve(s, inc.name); !inc.system && target) {
                out.push_back(*target);
            }
        }
    }
    enum class Mark { Open, Done };
    std::map<fs::path, Mark> marks;
    std::vector<fs::path> trail;
    const std::function<void(const fs::path&)> visit = [&](const fs::path& file) {
        marks[file] = Mark::Open;
        trail.push_back(file);
        for (const fs::path& next : edges[file]) {
            const auto mark = marks.find(next);
            if (mark == marks.end()) {
                visit(next);
            } else if (mark->second == Mark::Open) {
                std::string cycle;
                for (auto it = std::find(trail.begin(), trail.end(), next); it != trail.end(); ++it) {
                    cycle += it->string() + " -> ";
                }
                ADD_FAILURE() << "include cycle: " << cycle << next.string();
            }
        }
        trail.pop_back();
        marks[file] = Mark::Done;
    };
    for (const auto& [file, targets] : edges) {
        if (marks.count(file) == 0) {
            visit(file);
        }
    }
}

}  // namespace
