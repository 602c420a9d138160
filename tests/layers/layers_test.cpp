// The layers of the source tree: each file includes only the layers below
// its own directory's layer, and only the framework and the dialogs include
// Qt. Every file is read on its own, its #include lines against the layers
// its directory may use, so that one arrow against the layers fails even
// where both ends link into the same program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The framework is the dialog toolkit on Qt: it sits on the platform, the
// string table and the tools' checks of what a dialog field holds, and knows
// nothing of runs (the pipeline); the dialogs use it all.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"platform", {"platform"}},
    {"report", {"platform", "report"}},
    {"tools", {"platform", "report", "tools"}},
    {"pipeline", {"platform", "report", "tools", "pipeline"}},
    {"cli", {"platform", "report", "tools", "pipeline", "cli"}},
    {"framework", {"platform", "report", "tools", "framework"}},
    {"ui", {"platform", "report", "tools", "pipeline", "framework", "ui"}},
};
const std::set<std::string> kQtLayers = {"framework", "ui"};

// What is wrong with one line of a file of `layer`: the layer it may not
// include, "Qt" where it may not include Qt, or nothing. A quoted name is
// taken from the source directory ("tools/sort.h", also as
// "../tools/sort.h"); a name without a directory is the file's own layer's.
std::optional<std::string> Violation(const std::string& layer, const std::string& line) {
    static const std::regex quoted(R"(^\s*#\s*include\s*"(?:\.\./)*([A-Za-z_]+)/)");
    static const std::regex angled(R"(^\s*#\s*include\s*<(Q[A-Za-z]*[/>.]|qt[a-z]*[/>.]|q[a-z]+\.h>))");
    std::smatch m;
    if (std::regex_search(line, m, quoted)) {
        const std::string target = m[1];
        if (kMayInclude.count(target) && !kMayInclude.at(layer).count(target)) return target;
    }
    if (std::regex_search(line, m, angled) && !kQtLayers.count(layer)) return std::string("Qt");
    return std::nullopt;
}

// The checker itself: the arrows it must see and the lines it must let be.
TEST(Layers, AnArrowAgainstTheLayersIsSeen) {
    const struct Case {
        const char* layer;
        const char* line;
        const char* violation;  // null: none
    } cases[] = {
        {"framework", "#include \"pipeline/pipeline.h\"", "pipeline"},
        {"framework", "  #  include \"pipeline/tool_objects.h\"  // a comment", "pipeline"},
        {"framework", "#include \"../pipeline/pipeline.h\"", "pipeline"},
        {"framework", "#include \"ui/main_dlg.h\"", "ui"},
        {"framework", "#include \"platform/file.h\"", nullptr},
        {"framework", "#include <QWidget>", nullptr},
        {"tools", "#include \"pipeline/pipeline.h\"", "pipeline"},
        {"tools", "#include <QString>", "Qt"},
        {"tools", "#include <QtCore/QString>", "Qt"},
        {"tools", "#include <qglobal.h>", "Qt"},
        {"tools", "#include \"tools/tool.h\"", nullptr},
        {"tools", "#include <queue>", nullptr},
        {"platform", "#include \"report/strings.h\"", "report"},
        {"report", "#include \"platform/file.h\"", nullptr},
        {"pipeline", "#include \"framework/app.h\"", "framework"},
        {"cli", "#include \"framework/app.h\"", "framework"},
        {"cli", "#include \"ui/pages.h\"", "ui"},
        {"cli", "#include <QCoreApplication>", "Qt"},
        {"ui", "#include \"pipeline/pipeline.h\"", nullptr},
        {"ui", "#include \"cli/options.h\"", "cli"},
        {"pipeline", "// #include \"framework/app.h\" in a comment", nullptr},
        {"pipeline", "#include \"encoding.h\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layer) + ": " + c.line);
        const std::optional<std::string> found = Violation(c.layer, c.line);
        if (c.violation) {
            EXPECT_EQ(found.value_or("none"), c.violation);
        } else {
            EXPECT_FALSE(found) << *found;
        }
    }
}

TEST(Layers, EachFileIncludesOnlyTheLayersBelowItsOwn) {
    const fs::path src = fs::path(VELTA_SOURCE_DIR) / "src";
    // A directory of no layer would go unchecked.
    for (const auto& entry : fs::directory_iterator(src)) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(kMayInclude.count(entry.path().filename().string())) << entry.path() << " is no layer of the table";
    }
    int files = 0;
    for (const auto& [layer, allowed] : kMayInclude) {
        const fs::path dir = src / layer;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            ++files;
            std::ifstream in(entry.path());
            ASSERT_TRUE(in) << entry.path();
            std::string line;
            int n = 0;
            while (std::getline(in, line)) {
                ++n;
                if (const std::optional<std::string> wrong = Violation(layer, line))
                    ADD_FAILURE() << entry.path().string() << ":" << n << ": " << layer << " includes " << *wrong
                                  << ": " << line;
            }
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
