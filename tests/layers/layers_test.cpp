// The layers of the source tree: each includes only the layers below it, and
// only the framework and the dialogs include Qt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Scans the .h and .cpp files under src line by line and checks their include directives against
// two tables: this map of permitted targets and the set of layers that may use Qt. A key is a
// directory directly under src, and its set must name the layer itself too. Neither cli nor
// framework may include the other, and ui may not include cli.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"platform", {"platform"}},
    {"report", {"platform", "report"}},
    {"tools", {"platform", "report", "tools"}},
    {"pipeline", {"platform", "report", "tools", "pipeline"}},
    {"cli", {"platform", "report", "tools", "pipeline", "cli"}},
    {"framework", {"platform", "report", "tools", "pipeline", "framework"}},
    {"ui", {"platform", "report", "tools", "pipeline", "framework", "ui"}},
};
const std::set<std::string> kQtLayers = {"framework", "ui"};

TEST(Layers, EachIncludesOnlyTheLayersBelowIt) {
    const fs::path src = fs::path(VELTA_SOURCE_DIR) / "src";
    // Captures the first directory of a quoted include, so "pipeline/pipeline.h" gives pipeline; a
    // name without a slash does not match.
    const std::regex quoted(R"(^\s*#\s*include\s*"([a-z_]+)/)");
    const std::regex angled(R"(^\s*#\s*include\s*<(Q[A-Za-z]*|qt[a-z]*)[/>.])");
    int files = 0;
    for (const auto& [layer, allowed] : kMayInclude) {
        const fs::path dir = src / layer;
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            int n = 0;
            while (std::getline(in, line)) {
                ++n;
                std::smatch m;
                SCOPED_TRACE(entry.path().string() + ":" + std::to_string(n) + ": " + line);
                if (std::regex_search(line, m, quoted)) {
                    const std::string target = m[1];
                    // A first directory that is no key of the map, such as support, is not held to
                    // the layer rule.
                    if (kMayInclude.count(target)) {
                        EXPECT_TRUE(allowed.count(target)) << layer << " includes " << target;
                    }
                }
                if (std::regex_search(line, m, angled)) {
                    EXPECT_TRUE(kQtLayers.count(layer)) << layer << " includes Qt";
                }
            }
        }
    }
    // Missing layer directories are skipped above, so without this a wrong source root would pass
    // with nothing scanned.
    EXPECT_GT(files, 0);
}

}  // namespace
