/*
 * Appends the merge data to the input, after settling what happens to the end mark and the byte
 * order mark.
 */
#include "support/merge_model.h"

namespace velta::test {

std::string MergeModel(unsigned codePage, const std::string& input, const std::string& mergeFile) {
    std::size_t position = input.size();
    if (position != 0 && input.back() == '\x1A') --position;
    std::string data = mergeFile;
    if (position != 0 && codePage == 65001 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
    // A merge file that held only a dropped mark is empty by now, so the input keeps its 0x1A.
    if (data.empty()) return input;
    return input.substr(0, position) + data;
}

}  // namespace velta::test
