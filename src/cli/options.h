// The options of velta-cli. Before anything is written they go through the
// checks of the desktop program's pages (tools/checks.h, shared with them)
// and of its Run command (pipeline.h).
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"

namespace velta::cli {

struct Options {
    std::string input;
    std::string output;
    std::string order = "sort";
    std::string keyColumn;
    bool keyColumnGiven = false;
    bool descending = false;
    bool unique = false;
    std::string mergeFile;
    bool mergeFileGiven = false;
    std::string pattern;
    bool patternGiven = false;
    bool headOnly = false;
    bool matchCase = false;
    bool invert = false;
    long codePage = -1;
    bool quiet = false;
};

// A checked request, ready for the pipeline; the output file exists (created
// empty when it was missing, else as it was).
struct Request {
    std::string input;
    std::string output;
    pipeline::ToolOrder order;
    platform::CodePage codePage;
};

void Describe(CLI::App& app, Options& opts);

// Parses "sort,merge,grep" into tool indices; false for an unknown name or
// an empty list.
bool ParseOrder(const std::string& text, pipeline::ToolOrder& order, std::string& bad);

// Makes every check, sets the tools' settings and creates the output file.
// False after the reason has been reported.
bool Prepare(const Options& opts, Request& request, tools::SortTool& sort,
             tools::MergeTool& merge, tools::GrepTool& grep);

}  // namespace velta::cli
