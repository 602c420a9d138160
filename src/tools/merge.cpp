#include "tools/merge.h"

#include <string.h>  // strnlen

#include <cstring>

#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/guard.h"

namespace velta::tools {

using platform::Access;
using platform::Creation;
using platform::File;
using platform::Hint;

namespace {
constexpr unsigned char kEndOfFile = 0x1A;
}

MergeTool::~MergeTool() { UnmapMergeFile(); }

void MergeTool::GetSettings(void* record) const {
    MergeSettings r{};
    r.enabled = enabled;
    mergeFile.copy(r.mergeFile, sizeof r.mergeFile - 1);
    std::memcpy(record, &r, sizeof r);
}

void MergeTool::SetSettings(const void* record) {
    MergeSettings r;
    std::memcpy(&r, record, sizeof r);
    enabled = r.enabled;
    mergeFile.assign(r.mergeFile, strnlen(r.mergeFile, sizeof r.mergeFile));
}

void MergeTool::InitSettings(const char* mergeFileSetting, int enabledSetting) {
    mergeFile = mergeFileSetting ? mergeFileSetting : "";
    enabled = enabledSetting;
}

void MergeTool::FillToolEntry(ToolEntry& row) {
    row.tool = this;
    row.enabled = enabled;
    row.nameId = report::IDS_MERGE_NAME;
}

bool MergeTool::MapMergeFile(const std::string& name) {
    UnmapMergeFile();
    // An empty merge file has nothing to map and nothing to write.
    switch (platform::MapWholeFile(name, Hint::Random, UINT64_MAX, mergeHandle_, mergeView_)) {
    case platform::WholeMap::Empty:
        return true;
    case platform::WholeMap::Failed:
        return false;
    case platform::WholeMap::Mapped:
        break;
    }
    mergeSize_ = mergeView_.Size();
    return true;
}

void MergeTool::UnmapMergeFile() {
    mergeView_.Unmap();
    mergeHandle_.Close();
    mergeSize_ = 0;
}

void MergeTool::RunTool(const std::string& outputName, const std::string& inputName) {
    report::WaitCursor wait;
    report::ProgressWindow progress;
    progress.Open();
    progress.SetTitle(report::IDS_MERGING);

    // The input is copied by the kernel, never read through the program.
    if (!platform::CopyFile(inputName, outputName, true)) {
        report::ShowError(report::IDS_COPY_FAILED);
        return;
    }

    File output = File::Open(outputName, Access::ReadWrite, Creation::OpenExisting, Hint::Sequential);
    std::uint64_t size = 0;
    if (!output || !output.Size(size)) {
        report::ShowError(report::IDS_DISK_FULL);
        return;
    }
    // A final end-of-file mark of the input is overwritten by the merge data.
    std::uint64_t position = size;
    if (size != 0) {
        unsigned char last = 0;
        std::size_t got = 0;
        if (output.Seek(-1, platform::SeekFrom::End) && output.Read(&last, 1, got) && got == 1 &&
            last == kEndOfFile)
            position = size - 1;
    }
    if (!output.Seek(static_cast<std::int64_t>(position), platform::SeekFrom::Begin)) {
        report::ShowError(report::IDS_DISK_FULL);
        return;
    }

    if (!MapMergeFile(mergeFile)) {
        // Gone or unreadable since the page checked it: the output keeps the
        // copy of the input.
        report::ShowErrorText(report::FormatMessage(report::IDS_MERGE_READ, report::DisplayName(mergeFile)));
        return;
    }

    AtPhase(ToolPhase::MergeMapped);

    // The kernel reads the view for the write. Should another program
    // shorten the merge file meanwhile, the pages past its new end cannot be
    // read and the write stops short; the shortened file is told apart from
    // a full disk by its size.
    std::size_t written = 0;
    bool faulted = false;
    bool wrote = WriteFromView(output, mergeView_.Data(), static_cast<std::size_t>(mergeSize_),
                               written, faulted);
    if (!wrote) {
        std::uint64_t now = 0;
        bool sized = mergeHandle_.Size(now);
        bool shrank = faulted || (sized && now < mergeSize_);
        if (shrank && sized && written > now) {
            // The kernel wrote the zeros of the page that holds the new end;
            // they were never part of the merge file.
            if (output.Seek(static_cast<std::int64_t>(position + now), platform::SeekFrom::Begin))
                output.SetEnd();
        }
        report::ShowError(shrank ? report::IDS_INPUT_CHANGED : report::IDS_DISK_FULL);
        UnmapMergeFile();
        output.Close();  // without the flush
        return;
    }
    UnmapMergeFile();
    output.Flush();
    output.Close();
}

}  // namespace velta::tools
