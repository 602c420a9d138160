// A plain model of the merge tool, which its fuzzer, the robustness tests
// and the soak check the tool against.
//
// Rules: nothing of the program in it (the soak builds it on its own with
// g++). The output is the input, then the merge file's data: a final 0x1A of
// the input is an end-of-file mark that the data overwrites (it stays when
// there is no data); with UTF-8 (65001) a byte order mark that begins the
// merge file is not copied behind text of the input.
#pragma once

#include <string>

namespace velta::test {

std::string MergeModel(unsigned codePage, const std::string& input, const std::string& mergeFile);

}  // namespace velta::test
